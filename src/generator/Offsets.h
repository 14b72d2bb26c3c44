// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What lies between the generator and the device under test: cables, pads, amplifiers
// and frequency multipliers. The values a user sees and types are the values at the
// device: shown frequency = generator frequency × multiplier + frequency offset, shown
// level = generator level + level offset. A level limit, also at the device, refuses
// any request above it before anything is sent. Levels are held in tenths of a dB, so
// that adding and comparing them is exact. Pure functions; nothing here sends.
#include <cstdint>
#include <optional>
#include <string>

namespace kestrane::generator {

struct Offsets {
    static constexpr double kMinMultiplier = 0.001;
    static constexpr double kMaxMultiplier = 1000.0;
    static constexpr std::int64_t kMaxFrequencyOffset_hz = 1'000'000'000'000;  // 1 THz either way
    static constexpr int kMaxLevelOffset_tenths = 2000;                         // 200 dB either way
    // The frequencies at the device that the window's nine digits can show. The
    // generator's range is narrowed to the frequencies whose value at the device lies
    // within them, so that a value is never shown wrongly.
    static constexpr std::int64_t kLowestShown_hz = 0;
    static constexpr std::int64_t kHighestShown_hz = 999'999'999;

    std::int64_t frequency_offset_hz = 0;
    double frequency_multiplier = 1.0;
    int level_offset_tenths = 0;
    // The highest level allowed at the device, in tenths of a dBm; none: no limit.
    std::optional<int> level_limit_tenths;

    // True while the shown values differ from the generator's own.
    bool Any() const { return frequency_offset_hz != 0 || frequency_multiplier != 1.0 || level_offset_tenths != 0; }
    bool operator==(const Offsets&) const = default;
};

// Why the offsets cannot be used (a multiplier that is not a finite number within
// 0.001..1000, an offset beyond its bounds, no frequency of the instrument that lands
// within 0..999,999,999 Hz at the device), or nothing when they can.
std::optional<std::string> Check_Offsets(const Offsets& offsets);

// Tenths of a dB from dB, rounded to the nearest tenth, ties to even; none for NaN,
// infinity or a value beyond ±10,000 dB.
std::optional<int> Tenths_From_Db(double db);
double Db_From_Tenths(int tenths);

// The value at the device for a generator value, and the generator value for one at
// the device (rounded to the nearest hertz, ties to even; not limited to the
// instrument's range).
std::int64_t Shown_Frequency_Hz(const Offsets& offsets, std::int64_t generator_hz);
std::int64_t Generator_Frequency_Hz(const Offsets& offsets, std::int64_t shown_hz);
int Shown_Level_Tenths(const Offsets& offsets, int generator_tenths);
int Generator_Level_Tenths(const Offsets& offsets, int shown_tenths);

// A request for a value at the device, turned into what the generator gets.
struct Request {
    enum class Outcome { Value, Limited, Refused };
    Outcome outcome = Outcome::Refused;
    std::int64_t generator = 0;  // Hz, or tenths of a dBm; within the instrument's range
    std::string reason;          // when refused or limited
};

// A frequency at the device: the generator frequency, brought within
// Generator_Frequency_Range when beyond it (Limited).
Request Request_Frequency(const Offsets& offsets, std::int64_t shown_hz);
// A level at the device: refused when above the limit; otherwise the generator level,
// brought to the instrument's -20.0..17.0 dBm when beyond it (Limited).
Request Request_Level(const Offsets& offsets, int shown_tenths);

// The lowest and highest values at the device that the instrument can produce and the
// window can show (the level's upper end lowered to the limit, when there is one below
// it). For checked offsets (Check_Offsets); empty (low above high) otherwise.
struct FrequencyRange {
    std::int64_t low_hz, high_hz;
};
struct LevelRange {
    int low_tenths, high_tenths;
};
FrequencyRange Shown_Frequency_Range(const Offsets& offsets);
// The generator frequencies (within the instrument's 1..250 MHz) whose values at the
// device the window can show: the whole of 1..250 MHz while no frequency offset or
// multiplier is set.
FrequencyRange Generator_Frequency_Range(const Offsets& offsets);
LevelRange Shown_Level_Range(const Offsets& offsets);

}  // namespace kestrane::generator
