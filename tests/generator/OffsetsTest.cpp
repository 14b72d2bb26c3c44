// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "generator/LevelUnits.h"
#include "generator/Offsets.h"

namespace kestrane::generator {
namespace {

// Each row passes a frequency as shown, that is at the device after the offsets, to
// Request_Frequency and checks three things: the generator frequency, whether the request was
// taken as is or brought to the nearest end, and the reason text. With the doubled offsets, a
// shown value s maps to (s + 10,000,000) / 2 at the generator, rounded to the nearest hertz.
TEST(Offsets, ShownAndGeneratorValuesAtTheEdges) {
    struct Row {
        const char* what;
        Offsets offsets;
        std::int64_t shown_hz;
        Request::Outcome outcome;
        std::int64_t generator_hz;
        const char* reason;
    };
    Offsets doubled;
    doubled.frequency_multiplier = 2;
    doubled.frequency_offset_hz = -10'000'000;  // a doubler, then a mixer 10 MHz down
    Offsets tripled;
    tripled.frequency_multiplier = 3;
    // Traced for doubled: the generator's 5,000,000 Hz shows as 2 × 5,000,000 − 10,000,000 = 0 Hz
    // and its 250,000,000 Hz as 490,000,000 Hz. A request for 490,000,002 asks for 250,000,001 Hz,
    // so it is limited. The tripled row asks for 300,000,002 / 3 = 100,000,000.67 Hz, which rounds
    // to 100,000,001.
    const Row rows[] = {
        {"none", {}, 123'456'789, Request::Outcome::Value, 123'456'789, ""},
        {"none, lowest", {}, 1'000'000, Request::Outcome::Value, 1'000'000, ""},
        {"none, below", {}, 999'999, Request::Outcome::Limited, 1'000'000, "limited to 1000000 Hz"},
        // The row of nine digits shows no frequency below 0 Hz at the device.
        {"doubled, lowest at the device", doubled, 0, Request::Outcome::Value, 5'000'000, ""},
        {"doubled, below 0 Hz", doubled, -8'000'000, Request::Outcome::Limited, 5'000'000, "limited to 0 Hz"},
        {"doubled, highest", doubled, 490'000'000, Request::Outcome::Value, 250'000'000, ""},
        {"doubled, above", doubled, 490'000'002, Request::Outcome::Limited, 250'000'000, "limited to 490000000 Hz"},
        // 100,000,001 / 2 = 50,000,000.5: ties to even.
        {"doubled, half hertz", doubled, 90'000'001, Request::Outcome::Value, 50'000'000, ""},
        {"doubled, the other half", doubled, 90'000'003, Request::Outcome::Value, 50'000'002, ""},
        {"tripled, nearest", tripled, 300'000'002, Request::Outcome::Value, 100'000'001, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const Request r = Request_Frequency(row.offsets, row.shown_hz);
        EXPECT_EQ(r.outcome, row.outcome);
        EXPECT_EQ(r.generator, row.generator_hz);
        EXPECT_EQ(r.reason, row.reason);
    }
    // The reverse mapping gives 2 × 50,000,000 − 10,000,000. Any reports that doubled carries
    // offsets and that a default Offsets carries none.
    EXPECT_EQ(Shown_Frequency_Hz(doubled, 50'000'000), 90'000'000);
    EXPECT_EQ(Shown_Frequency_Range(doubled).low_hz, 0);
    EXPECT_TRUE(doubled.Any());
    EXPECT_FALSE(Offsets{}.Any());
}

// The generator's range is narrowed to the frequencies whose value at the device the
// nine digits can show (0 to 999,999,999 Hz); offsets that leave none are refused.
TEST(Offsets, TheFrequencyAtTheDeviceStaysWithinNineDigits) {
    struct Row {
        const char* what;
        double multiplier;
        std::int64_t offset_hz;
        std::int64_t generator_low, generator_high;  // 0, 0: refused
    };
    // Traced: quadrupled, 250,000,000 Hz would show 1,000,000,000 Hz. Shifted up by 998,000,000
    // Hz, 1,999,999 Hz shows 999,999,999 Hz. Divided by 1000 and shifted down 100,000 Hz,
    // 99,999,500 Hz shows 99,999.5 − 100,000, which rounds to 0 Hz, while one hertz less shows −1
    // Hz.
    const Row rows[] = {
        {"none", 1, 0, 1'000'000, 250'000'000},
        {"quadrupled: the top hertz would need a tenth digit", 4, 0, 1'000'000, 249'999'999},
        {"multiplied by 1000: nothing below 1 GHz", 1000, 0, 0, 0},
        {"multiplied by 3.9", 3.9, 0, 1'000'000, 250'000'000},
        {"shifted down by 10 MHz", 1, -10'000'000, 10'000'000, 250'000'000},
        {"shifted up to the top", 1, 998'000'000, 1'000'000, 1'999'999},
        {"shifted beyond the top", 1, 999'000'000, 0, 0},
        {"shifted below 0 Hz", 1, -250'000'001, 0, 0},
        {"divided, then shifted down", 0.001, -100'000, 99'999'500, 250'000'000},
        {"doubled and shifted down", 2, -10'000'000, 5'000'000, 250'000'000},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Offsets o;
        o.frequency_multiplier = row.multiplier;
        o.frequency_offset_hz = row.offset_hz;
        // Check_Offsets gives no value for usable offsets and a message otherwise. Refused rows
        // are told apart by a generator_high of 0.
        const std::optional<std::string> why = Check_Offsets(o);
        if (row.generator_high == 0) {
            ASSERT_TRUE(why);
            EXPECT_NE(why->find("0 to 999,999,999 Hz"), std::string::npos) << *why;
            continue;
        }
        ASSERT_FALSE(why) << *why;
        const FrequencyRange generator = Generator_Frequency_Range(o);
        const FrequencyRange shown = Shown_Frequency_Range(o);
        EXPECT_EQ(generator.low_hz, row.generator_low);
        EXPECT_EQ(generator.high_hz, row.generator_high);
        // The shown range is exactly the generator range mapped through the offsets.
        EXPECT_EQ(shown.low_hz, Shown_Frequency_Hz(o, generator.low_hz));
        EXPECT_EQ(shown.high_hz, Shown_Frequency_Hz(o, generator.high_hz));
        EXPECT_GE(shown.low_hz, 0);
        EXPECT_LE(shown.high_hz, 999'999'999);
        // The narrowing is as little as it can be: one hertz more would leave the row.
        if (generator.low_hz > 1'000'000) {
            EXPECT_LT(Shown_Frequency_Hz(o, generator.low_hz - 1), 0);
        }
        if (generator.high_hz < 250'000'000) {
            EXPECT_GT(Shown_Frequency_Hz(o, generator.high_hz + 1), 999'999'999);
        }
        // A request beyond either end is brought to it.
        EXPECT_EQ(Request_Frequency(o, shown.high_hz + 1'000'000).generator, generator.high_hz);
        EXPECT_EQ(Request_Frequency(o, shown.low_hz - 1'000'000).generator, generator.low_hz);
    }
}

TEST(Offsets, LevelOffsetAndLimit) {
    Offsets o;
    o.level_offset_tenths = -63;    // a 6.3 dB pad: the device gets 6.3 dB less
    o.level_limit_tenths = -50;     // never more than -5.0 dBm at the device
    struct Row {
        int shown_tenths;
        Request::Outcome outcome;
        int generator_tenths;
        const char* reason;
    };
    // Traced: the generator gets the shown level minus the offset, so −5.0 dBm shown needs 1.3
    // dBm, 13 tenths. A shown level above the limit is refused with generator 0. By contrast,
    // −26.4 dBm would need −20.1 dBm, below the instrument's lowest of −20.0 dBm, and is only
    // limited.
    const Row rows[] = {
        {-50, Request::Outcome::Value, 13, ""},  // exactly at the limit
        {-49, Request::Outcome::Refused, 0, "above the level limit of -5.0 dBm"},
        {-263, Request::Outcome::Value, -200, ""},
        {-264, Request::Outcome::Limited, -200, "limited to -26.3 dBm"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.shown_tenths);
        const Request r = Request_Level(o, row.shown_tenths);
        EXPECT_EQ(r.outcome, row.outcome);
        EXPECT_EQ(r.generator, row.generator_tenths);
        EXPECT_EQ(r.reason, row.reason);
    }
    // The low end is the instrument's lowest level plus the pad: −20.0 − 6.3 = −26.3 dBm.
    EXPECT_EQ(Shown_Level_Range(o).low_tenths, -263);
    EXPECT_EQ(Shown_Level_Range(o).high_tenths, -50);  // the limit, below 17.0 - 6.3
}

TEST(Offsets, ChecksAndTenths) {
    Offsets o;
    EXPECT_FALSE(Check_Offsets(o));
    // 0.0009 lies just under the multiplier 0.001 that the previous test accepts. Zero, negative,
    // NaN and infinite multipliers are refused too.
    for (double bad : {0.0, -2.0, 0.0009, 1000.5, std::nan(""), HUGE_VAL}) {
        o.frequency_multiplier = bad;
        EXPECT_TRUE(Check_Offsets(o)) << bad;
    }
    // Tenths_From_Db gives an optional count of tenths, rounded to nearest: −12.34 dB is −123.4
    // tenths, so −123. NaN and infinite input give no value.
    EXPECT_EQ(Tenths_From_Db(-12.34), -123);
    EXPECT_EQ(Tenths_From_Db(0.25), 2);   // 2.5 tenths: ties to even
    EXPECT_EQ(Tenths_From_Db(0.35), 4);   // 0.35 is just above 3.5 tenths in binary
    EXPECT_FALSE(Tenths_From_Db(std::nan("")));
    EXPECT_FALSE(Tenths_From_Db(-HUGE_VAL));
}

TEST(LevelUnits, ConvertAtFiftyOhms) {
    struct Row {
        double value;
        const char* unit;
        double dbm;
    };
    const Row rows[] = {
        {107.0, "dBuV", 0.0},
        {94.7, "DBUV", -12.3},
        {1.0, "V", 13.0103},
        {223.607, "mV", 0.0},
        {22.3607, "mv", -20.0},
        {1583.01, "mV", 17.0},
        {223607, "uV", 0.0},
        {223607, "\xc2\xb5V", 0.0},
        {-5, "dBm", -5},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.unit);
        const auto unit = Level_Unit_From_Suffix(row.unit);
        ASSERT_TRUE(unit);
        const auto dbm = Dbm_From(row.value, *unit);
        ASSERT_TRUE(dbm);
        EXPECT_NEAR(*dbm, row.dbm, 1e-4);
        // Dbm_To is checked as the inverse, to within 1e-5 of the value.
        EXPECT_NEAR(Dbm_To(row.dbm, *unit), row.value, std::fabs(row.value) * 1e-5);
    }
    for (const char* bad : {"", "dB", "W", "mW", "kV"}) EXPECT_FALSE(Level_Unit_From_Suffix(bad)) << bad;
    // A zero, negative, NaN or infinite voltage has no dBm value. For dBm itself only NaN is shown
    // to be refused.
    for (double bad : {0.0, -1.0, std::nan(""), HUGE_VAL}) EXPECT_FALSE(Dbm_From(bad, LevelUnit::Millivolt)) << bad;
    EXPECT_FALSE(Dbm_From(std::nan(""), LevelUnit::Dbm));
}

}  // namespace
}  // namespace kestrane::generator
