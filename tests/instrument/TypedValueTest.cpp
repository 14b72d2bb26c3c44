// SPDX-License-Identifier: GPL-3.0-or-later
#include "instrument/TypedValue.h"

#include <gtest/gtest.h>

#include <string>

namespace kestrane {
namespace {

using Outcome = TypedValue::Outcome;

// A row is one typed text, the decimal separator in force, and the outcome it must give.
struct Row {
    std::string text;
    char separator;
    Outcome outcome;
    double value;        // when not refused
    const char* reason;  // when refused
};

// A refusal must carry its reason and a zero value. Value and Limited must carry the value and no
// reason.
void Check(const Row& row, const TypedValue& got) {
    SCOPED_TRACE(testing::Message() << "\"" << row.text << "\" with '" << row.separator << "'");
    EXPECT_EQ(got.outcome, row.outcome);
    if (row.outcome == Outcome::Refused) {
        EXPECT_EQ(got.reason, row.reason);
        EXPECT_EQ(got.value, 0.0);
    } else {
        EXPECT_EQ(got.value, row.value);
        EXPECT_TRUE(got.reason.empty());
    }
}

// Units k, M and G, with or without Hz, are case-insensitive and may be spaced. Only the given
// separator counts as the decimal mark. Rounding to the hertz comes before limiting, so
// "249999999,5" rounds to 250,000,000 and stays a Value. "999999.4" rounds to 999,999 and comes
// back Limited. "1e400" is beyond double range and takes the upper limit. In "1e" the number is 1
// and "e" is read as a unit.
TEST(TypedValue, Frequencies) {
    const Row rows[] = {
        {"145.5M", '.', Outcome::Value, 145'500'000, ""},
        {"145.5 MHz", '.', Outcome::Value, 145'500'000, ""},
        {" 145.5mhz ", '.', Outcome::Value, 145'500'000, ""},
        {"145,5M", ',', Outcome::Value, 145'500'000, ""},
        {"145,5 mHz", ',', Outcome::Value, 145'500'000, ""},
        {"433920k", '.', Outcome::Limited, 250'000'000, ""},
        {"43392k", '.', Outcome::Value, 43'392'000, ""},
        {"2.5 KHZ", '.', Outcome::Limited, 1'000'000, ""},
        {"1e8", '.', Outcome::Value, 100'000'000, ""},
        {"1E8hz", ',', Outcome::Value, 100'000'000, ""},
        {"2000000", '.', Outcome::Value, 2'000'000, ""},
        {"+2000000 Hz", '.', Outcome::Value, 2'000'000, ""},
        {"0.1G", '.', Outcome::Value, 100'000'000, ""},
        {"0,25 GHz", ',', Outcome::Value, 250'000'000, ""},
        // Fractions of a hertz: nearest, ties to even.
        {"2000000.5", '.', Outcome::Value, 2'000'000, ""},
        {"2000001.5", '.', Outcome::Value, 2'000'002, ""},
        {"2000000.51", '.', Outcome::Value, 2'000'001, ""},
        {"1000000.5", '.', Outcome::Value, 1'000'000, ""},
        // Beyond the limits: the nearer limit.
        {"250.000001M", '.', Outcome::Limited, 250'000'000, ""},
        {"249999999,5", ',', Outcome::Value, 250'000'000, ""},
        {"250000000,5", ',', Outcome::Value, 250'000'000, ""},
        {"999999.4", '.', Outcome::Limited, 1'000'000, ""},
        {"-5M", '.', Outcome::Limited, 1'000'000, ""},
        {"1e400", '.', Outcome::Limited, 250'000'000, ""},
        {"3G", '.', Outcome::Limited, 250'000'000, ""},
        // Not values.
        {"", '.', Outcome::Refused, 0, "empty"},
        {"   ", '.', Outcome::Refused, 0, "empty"},
        {"M", '.', Outcome::Refused, 0, "no number"},
        {" MHz", '.', Outcome::Refused, 0, "no number"},
        {"12..3", '.', Outcome::Refused, 0, "not a number"},
        {"145.5M", ',', Outcome::Refused, 0, "not a number"},
        {"145,5M", '.', Outcome::Refused, 0, "not a number"},
        {"1e", '.', Outcome::Refused, 0, "unknown unit \"e\""},
        {"12 dBm", '.', Outcome::Refused, 0, "unknown unit \"dBm\""},
        {"5 mm", '.', Outcome::Refused, 0, "unknown unit \"mm\""},
        {std::string("12\0" "3", 4), '.', Outcome::Refused, 0, "not a number"},
        {std::string("\0", 1), '.', Outcome::Refused, 0, "not a number"},
        {"1 2M", '.', Outcome::Refused, 0, "not a number"},
        {"M5", '.', Outcome::Refused, 0, "not a number"},
    };
    // Each row is parsed with its own separator.
    for (const Row& row : rows) Check(row, Parse_Typed_Frequency(row.text, row.separator));
}

TEST(TypedValue, Levels) {
    const Row rows[] = {
        {"-12.3", '.', Outcome::Value, -12.3, ""},
        {"-12,3", ',', Outcome::Value, -12.3, ""},
        {"5", '.', Outcome::Value, 5.0, ""},
        {"+17 dBm", '.', Outcome::Value, 17.0, ""},
        {"-3.5DBM", '.', Outcome::Value, -3.5, ""},
        {"1.25e1", '.', Outcome::Value, 12.5, ""},
        // Tenths of a dB, as the instrument steps.
        {"-12.34", '.', Outcome::Value, -12.3, ""},
        {"0.06", '.', Outcome::Value, 0.1, ""},
        {"17.04", '.', Outcome::Value, 17.0, ""},
        {"17.06", '.', Outcome::Limited, 17.0, ""},
        // Ties to even as the text reads, not as its binary neighbour lies.
        {"-19.95", '.', Outcome::Value, -20.0, ""},
        {"0,25", ',', Outcome::Value, 0.2, ""},
        {"0.35", '.', Outcome::Value, 0.4, ""},
        {"-0.04", '.', Outcome::Value, 0.0, ""},
        {"-25", '.', Outcome::Limited, -20.0, ""},
        {"-1e400", '.', Outcome::Limited, -20.0, ""},
        {"", ',', Outcome::Refused, 0, "empty"},
        {"dBm", '.', Outcome::Refused, 0, "no number"},
        {"12..3", '.', Outcome::Refused, 0, "not a number"},
        {"-", '.', Outcome::Refused, 0, "not a number"},
        {"5 dB", '.', Outcome::Refused, 0, "unknown unit \"dB\""},
        {"5 MHz", '.', Outcome::Refused, 0, "unknown unit \"MHz\""},
        {std::string("-5\0", 3), '.', Outcome::Refused, 0, "not a number"},
        // dBuV and the voltage across 50 ohms, then tenths of a dB.
        {"100 dBuV", '.', Outcome::Value, -7.0, ""},
        {"99,5dbuv", ',', Outcome::Value, -7.5, ""},
        {"0,1 V", ',', Outcome::Value, -7.0, ""},
        {"100 mV", '.', Outcome::Value, -7.0, ""},
        {"224mv", '.', Outcome::Value, 0.0, ""},
        {"50000 uV", '.', Outcome::Value, -13.0, ""},
        {"50000 \xc2\xb5V", '.', Outcome::Value, -13.0, ""},
        {"1 uV", '.', Outcome::Limited, -20.0, ""},
        {"5 dBuV", '.', Outcome::Limited, -20.0, ""},
        {"1e400 V", '.', Outcome::Limited, 17.0, ""},
        {"1e-400 V", '.', Outcome::Refused, 0, "not above 0 V"},
        {"0 mV", '.', Outcome::Refused, 0, "not above 0 V"},
        {"-1 V", '.', Outcome::Refused, 0, "not above 0 V"},
        {"12 mW", '.', Outcome::Refused, 0, "unknown unit \"mW\""},
    };
    // Each row is parsed with its own separator.
    for (const Row& row : rows) Check(row, Parse_Typed_Level(row.text, row.separator));
}

// Values at the device under test, behind offsets, have limits of their own.
TEST(TypedValue, WithinOtherLimits) {
    // The Within forms take their own low and high limits. Parsing and rounding are unchanged;
    // only the clamping range moves, so -12 becomes -10 under a -10 floor.
    const Row levels[] = {
        {"25", '.', Outcome::Value, 25.0, ""},
        {"30 dBm", '.', Outcome::Limited, 27.0, ""},
        {"-12", '.', Outcome::Limited, -10.0, ""},
    };
    for (const Row& row : levels) Check(row, Parse_Typed_Level_Within(row.text, row.separator, -10.0, 27.0));
    const Row frequencies[] = {
        {"1G", '.', Outcome::Value, 1e9, ""},
        {"12.5k", '.', Outcome::Limited, 2e6, ""},
        {"3000G", '.', Outcome::Limited, 1e12, ""},
    };
    // 12.5 kHz is below the 2e6 floor, and 3000 GHz is above the 1e12 ceiling.
    for (const Row& row : frequencies) Check(row, Parse_Typed_Frequency_Within(row.text, row.separator, 2e6, 1e12));
}

}  // namespace
}  // namespace kestrane
