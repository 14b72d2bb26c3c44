// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/Numbers.h"

#include <gtest/gtest.h>

#include <limits>

#include "common/RuntimeError.h"

namespace kestrane {
namespace {

// Ties go to the even neighbour: 2.5 and -2.5 give 2 and -2, and 123456789.5 gives 123456790.
TEST(Numbers, RoundHalfToEvenIntoEveryTarget) {
    struct Case {
        double in;
        long long out;
    };
    for (Case c : {Case{0.5, 0}, {1.5, 2}, {2.5, 2}, {-0.5, 0}, {-1.5, -2}, {-2.5, -2}, {2802.996, 2803},
                   {2.4999999, 2}, {123456789.5, 123456790}, {123456788.5, 123456788}}) {
        EXPECT_EQ(ToInt32(c.in), c.out) << c.in;
        // The narrower targets are checked only where the expected result fits them, since outside
        // their range they throw.
        if (c.out >= INT16_MIN && c.out <= INT16_MAX) {
            EXPECT_EQ(ToInt16(c.in), c.out) << c.in;
        }
        if (c.out >= 0 && c.out <= 255) {
            EXPECT_EQ(ToByte(c.in), c.out) << c.in;
        }
    }
}

// The range is checked after rounding: 32767.5 rounds to 32768 and throws, while -32768.5 rounds
// to -32768 and fits; likewise -0.5 becomes byte 0 but -0.6 rounds to -1 and throws.
TEST(Numbers, OverflowAtEachTargetsLimits) {
    EXPECT_EQ(ToInt16(32767.4), 32767);
    EXPECT_EQ(ToInt16(32767.5 - 1e-9), 32767);
    EXPECT_THROW(ToInt16(32767.5), RuntimeError);   // ties to even: 32768
    EXPECT_EQ(ToInt16(-32768.5), -32768);           // ties to even: -32768
    EXPECT_THROW(ToInt16(-32768.6), RuntimeError);
    EXPECT_EQ(ToInt32(2147483647.0), 2147483647);
    EXPECT_THROW(ToInt32(2147483647.5), RuntimeError);
    EXPECT_THROW(ToInt32(1e40), RuntimeError);
    EXPECT_THROW(ToInt32(std::numeric_limits<double>::quiet_NaN()), RuntimeError);
    EXPECT_EQ(ToByte(255.4), 255);
    EXPECT_THROW(ToByte(255.5), RuntimeError);
    EXPECT_EQ(ToByte(-0.5), 0);
    EXPECT_THROW(ToByte(-0.6), RuntimeError);
    // Integer inputs one past each limit throw.
    EXPECT_THROW(CheckedByte(-1), RuntimeError);
    EXPECT_THROW(CheckedByte(256), RuntimeError);
    EXPECT_THROW(CheckedInt16(32768), RuntimeError);
    EXPECT_THROW(CheckedInt32(2147483648LL), RuntimeError);
    // A double beyond the float range throws.
    EXPECT_THROW(ToSingle(1e39), RuntimeError);
    EXPECT_FLOAT_EQ(ToSingle(-12.3), -12.3f);

    // The overflow error's description is the text "Overflow".
    try {
        ToInt16(1e6);
        FAIL();
    } catch (const RuntimeError& e) {
        EXPECT_EQ(e.Description(), "Overflow");
    }
}

// Flooring goes toward minus infinity, so -0.5 gives -1; adding 0.5 first rounds 1148903752.4 to
// 1148903752.
TEST(Numbers, FloorRoundsDown) {
    EXPECT_EQ(FloorToInt16(7480.99), 7480);
    EXPECT_EQ(FloorToInt16(-0.5), -1);
    EXPECT_EQ(FloorToInt32(1148903752.4 + 0.5), 1148903752);
    EXPECT_THROW(FloorToInt16(32768.0), RuntimeError);
}

}  // namespace
}  // namespace kestrane
