// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/NumberText.h"

#include <gtest/gtest.h>

#include <cmath>

namespace kestrane {
namespace {

// SignedText puts a space where a minus would go, so 3 and 0 read " 3" and " 0", while PlainText
// adds no padding.
TEST(NumberText, SignedAndPlainTexts) {
    EXPECT_EQ(SignedText(3), " 3");
    EXPECT_EQ(SignedText(0), " 0");
    EXPECT_EQ(SignedText(-2), "-2");
    EXPECT_EQ(PlainText(16), "16");
    EXPECT_EQ(PlainText(-5), "-5");
}

TEST(NumberText, FormatPatterns) {
    struct Case {
        double value;
        const char* pattern;
        char sep;
        const char* text;
    };
    // Under "00.0" the integer part is padded to two digits after the sign, so -3.5 gives "-03.5",
    // and -0.04, rounding to zero, loses its minus.
    for (Case c : {Case{2000000, "0", '.', "2000000"},
                   {-7, "0", '.', "-7"},
                   {0.05f, "0.00000", '.', "0.05000"},
                   {-12.3f, "0.0", '.', "-12.3"},
                   {-12.3f, "0.0", ',', "-12,3"},
                   {1.2f, "#0.0", '.', "1.2"},
                   {25.5f, "#0.0", '.', "25.5"},
                   {0, "#0.0", '.', "0.0"},
                   {5, "00.0", '.', "05.0"},
                   {-3.5, "00.0", '.', "-03.5"},
                   {-0.04, "00.0", '.', "00.0"},
                   {0.05, "0.0000", '.', "0.0500"},
                   {0.1, "0.00", ',', "0,10"}}) {
        // The streamed value and pattern name the failing case.
        EXPECT_EQ(FormatNumber(c.value, c.pattern, c.sep), c.text) << c.value << " " << c.pattern;
    }
}

// Seven significant digits with trailing zeros dropped: 1/3 gives 0.3333333, zero gives "0" with
// no separator.
TEST(NumberText, SingleTextHasSevenSignificantDigits) {
    EXPECT_EQ(SingleText(0.0f, '.'), "0");
    EXPECT_EQ(SingleText(0.05f, '.'), "0.05");
    EXPECT_EQ(SingleText(0.1f, ','), "0,1");
    EXPECT_EQ(SingleText(-12.3f, '.'), "-12.3");
    EXPECT_EQ(SingleText(2807.57f, '.'), "2807.57");
    EXPECT_EQ(SingleText(1.0f / 3.0f, '.'), "0.3333333");
}

// Spaces around the number, an exponent and a bare leading or trailing separator are accepted;
// 1e400 yields infinity and 1e-400 yields zero rather than no value.
TEST(NumberText, ParseUnderRegionalSeparator) {
    EXPECT_EQ(ParseNumber("123456789.5", '.'), 123456789.5);
    EXPECT_EQ(ParseNumber(" -25.5 ", '.'), -25.5);
    EXPECT_EQ(ParseNumber("0,05", ','), 0.05);
    EXPECT_EQ(ParseNumber("1e3", '.'), 1000.0);
    EXPECT_EQ(ParseNumber(".5", '.'), 0.5);
    EXPECT_EQ(ParseNumber("5.", '.'), 5.0);
    EXPECT_TRUE(std::isinf(*ParseNumber("1e400", '.')));
    EXPECT_EQ(*ParseNumber("1e-400", '.'), 0.0);
    // Under '.', a comma is refused like any other stray character, as are a lone sign or
    // separator, a dangling exponent and inner spaces.
    for (const char* bad : {"", " ", "-", ".", "abc", "1.2.3", "0,05", "1e", "12x", "--1", "1 2"})
        EXPECT_FALSE(ParseNumber(bad, '.').has_value()) << bad;
}

}  // namespace
}  // namespace kestrane
