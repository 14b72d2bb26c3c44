// SPDX-License-Identifier: GPL-3.0-or-later
#include "generator/Offsets.h"

#include <algorithm>
#include <cmath>

#include "common/NumberText.h"
#include "generator/Arithmetic.h"
#include "instrument/InstrumentSettings.h"

namespace kestrane::generator {

namespace {

// Generator frequencies are the instrument's own limits; generator levels are -20.0 to 17.0 dBm in
// tenths.
constexpr std::int64_t kMinGenerator_hz = InstrumentSettings::kMinFrequency;
constexpr std::int64_t kMaxGenerator_hz = InstrumentSettings::kMaxFrequency;
constexpr int kMinGenerator_tenths = -200;
constexpr int kMaxGenerator_tenths = 170;

// The first generator frequency in [low, high] for which `above` holds, where `above`
// holds from some point on (the value at the device grows with the generator's, as the
// multiplier is positive); high + 1 when it never does.
template <class Above>
std::int64_t First_Where(std::int64_t low, std::int64_t high, Above above) {
    // Raising high by one makes high + 1 the answer when `above` never holds. Throughout the
    // search, `above` is false below low and true from high on. With `above` true from 7 in [1,
    // 10]: 1..11, then 1..6, 4..6, 6..6, then 7..7 returns 7.
    ++high;
    while (low < high) {
        const std::int64_t middle = low + (high - low) / 2;
        if (above(middle))
            high = middle;
        else
            low = middle + 1;
    }
    return low;
}

}  // namespace

std::optional<std::string> Check_Offsets(const Offsets& o) {
    // Written negated so that a NaN multiplier fails as well.
    if (!(o.frequency_multiplier >= Offsets::kMinMultiplier && o.frequency_multiplier <= Offsets::kMaxMultiplier))
        return "the multiplier must lie within 0.001 to 1000";
    if (o.frequency_offset_hz < -Offsets::kMaxFrequencyOffset_hz || o.frequency_offset_hz > Offsets::kMaxFrequencyOffset_hz)
        return "the frequency offset must lie within ±1 THz";
    if (o.level_offset_tenths < -Offsets::kMaxLevelOffset_tenths || o.level_offset_tenths > Offsets::kMaxLevelOffset_tenths)
        return "the level offset must lie within ±200 dB";
    const FrequencyRange generator = Generator_Frequency_Range(o);
    // Low lies above high when no generator frequency lands within 0 to 999,999,999 Hz at the
    // device.
    if (generator.low_hz > generator.high_hz)
        return "with this offset and multiplier no frequency lies within 0 to 999,999,999 Hz at the device";
    if (o.level_limit_tenths &&
        (*o.level_limit_tenths < -10 * Offsets::kMaxLevelOffset_tenths ||
         *o.level_limit_tenths > 10 * Offsets::kMaxLevelOffset_tenths))
        return "the level limit must lie within ±2000 dBm";
    // Below that, a level the instrument is asked for would be raised to its lowest one,
    // which would lie above the limit.
    if (o.level_limit_tenths && *o.level_limit_tenths < Shown_Level_Tenths(o, kMinGenerator_tenths))
        return "the level limit lies below the lowest level at the device, " +
               FormatNumber(Db_From_Tenths(Shown_Level_Tenths(o, kMinGenerator_tenths)), "0.0", '.') + " dBm";
    return std::nullopt;
}

std::optional<int> Tenths_From_Db(double db) {
    if (!(db >= -10'000.0 && db <= 10'000.0)) return std::nullopt;  // NaN fails too
    // In double, as a typed or remote level is rounded: a decimal half such as 0.35
    // becomes 3.5 tenths exactly and goes to the even tenth.
    return static_cast<int>(Round_Half_Even(db * 10.0));
}

double Db_From_Tenths(int tenths) {
    return tenths / 10.0;
}

std::int64_t Shown_Frequency_Hz(const Offsets& o, std::int64_t generator_hz) {
    // A multiplier of exactly 1 stays in integers; any other is applied in long double and
    // rounded. A multiplier of 2 and an offset of -1000 Hz turn 100,000,000 Hz into 199,999,000
    // Hz.
    if (o.frequency_multiplier == 1.0) return generator_hz + o.frequency_offset_hz;
    return Round_Half_Even(static_cast<long double>(generator_hz) * o.frequency_multiplier) + o.frequency_offset_hz;
}

std::int64_t Generator_Frequency_Hz(const Offsets& o, std::int64_t shown_hz) {
    const std::int64_t beforeOffset = shown_hz - o.frequency_offset_hz;
    if (o.frequency_multiplier == 1.0) return beforeOffset;
    // The reverse of Shown_Frequency_Hz: 199,999,000 Hz plus 1000 Hz is 200,000,000 Hz, and
    // divided by 2 gives 100,000,000 Hz.
    return Round_Half_Even(static_cast<long double>(beforeOffset) / o.frequency_multiplier);
}

int Shown_Level_Tenths(const Offsets& o, int generator_tenths) {
    return generator_tenths + o.level_offset_tenths;
}

int Generator_Level_Tenths(const Offsets& o, int shown_tenths) {
    return shown_tenths - o.level_offset_tenths;
}

Request Request_Frequency(const Offsets& o, std::int64_t shown_hz) {
    Request r;
    const std::int64_t generator = Generator_Frequency_Hz(o, shown_hz);
    r.outcome = Request::Outcome::Value;
    const FrequencyRange range = Generator_Frequency_Range(o);
    // Clamped to the range the window can show; the reason names the shown value of the end that
    // was used.
    r.generator = std::clamp(generator, range.low_hz, range.high_hz);
    if (r.generator != generator) {
        r.outcome = Request::Outcome::Limited;
        r.reason = "limited to " + PlainText(Shown_Frequency_Hz(o, r.generator)) + " Hz";
    }
    return r;
}

Request Request_Level(const Offsets& o, int shown_tenths) {
    Request r;
    // Refused outright: outcome stays Refused and generator stays 0, and the limit is compared at
    // the device before the offset is removed.
    if (o.level_limit_tenths && shown_tenths > *o.level_limit_tenths) {
        r.reason = "above the level limit of " + FormatNumber(Db_From_Tenths(*o.level_limit_tenths), "0.0", '.') + " dBm";
        return r;
    }
    const int generator = Generator_Level_Tenths(o, shown_tenths);
    r.outcome = Request::Outcome::Value;
    // Offset -30.0 dB with 0.0 dBm asked: the generator would need 30.0 dBm, is held at 17.0, and
    // the reason reads "limited to -13.0 dBm".
    r.generator = std::clamp(generator, kMinGenerator_tenths, kMaxGenerator_tenths);
    if (r.generator != generator) {
        r.outcome = Request::Outcome::Limited;
        r.reason = "limited to " +
                   FormatNumber(Db_From_Tenths(Shown_Level_Tenths(o, static_cast<int>(r.generator))), "0.0", '.') +
                   " dBm";
    }
    return r;
}

FrequencyRange Shown_Frequency_Range(const Offsets& o) {
    const FrequencyRange generator = Generator_Frequency_Range(o);
    return {Shown_Frequency_Hz(o, generator.low_hz), Shown_Frequency_Hz(o, generator.high_hz)};
}

FrequencyRange Generator_Frequency_Range(const Offsets& o) {
    if (o.frequency_offset_hz == 0 && o.frequency_multiplier == 1.0) return {kMinGenerator_hz, kMaxGenerator_hz};
    // Both searches rely on the shown frequency growing with the generator's. Low is the first
    // generator frequency shown at 0 Hz or above, and beyond is the first shown above 999,999,999
    // Hz, so the range ends just before beyond and is empty when they cross.
    const std::int64_t low = First_Where(kMinGenerator_hz, kMaxGenerator_hz, [&o](std::int64_t hz) {
        return Shown_Frequency_Hz(o, hz) >= Offsets::kLowestShown_hz;
    });
    const std::int64_t beyond = First_Where(kMinGenerator_hz, kMaxGenerator_hz, [&o](std::int64_t hz) {
        return Shown_Frequency_Hz(o, hz) > Offsets::kHighestShown_hz;
    });
    return {low, beyond - 1};
}

LevelRange Shown_Level_Range(const Offsets& o) {
    LevelRange range{Shown_Level_Tenths(o, kMinGenerator_tenths), Shown_Level_Tenths(o, kMaxGenerator_tenths)};
    // The limit can only lower the upper end; it never raises it above what the instrument
    // produces.
    if (o.level_limit_tenths) range.high_tenths = std::min(range.high_tenths, *o.level_limit_tenths);
    return range;
}

}  // namespace kestrane::generator
