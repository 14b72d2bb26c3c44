// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Conversions between numbers as the program does them everywhere: a floating-point
// value becomes an integer by rounding to nearest, ties to even (or by floor where the
// algorithm says so), and a value that does not fit its target raises an Overflow
// RuntimeError instead of wrapping.
#include <cstdint>

namespace kestrane {

std::int16_t ToInt16(double value);        // round half to even
std::int32_t ToInt32(double value);        // round half to even
std::uint8_t ToByte(double value);         // round half to even into 0..255
std::int16_t FloorToInt16(double value);   // rounded down
std::int32_t FloorToInt32(double value);   // rounded down

// Integer results that must fit their target.
std::int16_t CheckedInt16(long long value);
std::int32_t CheckedInt32(long long value);
std::uint8_t CheckedByte(long long value);

// A double rounded to single precision; a finite value beyond the single range overflows.
float ToSingle(double value);

// A value rounded to tenths as its decimal text reads, ties to even: -19.95 gives -20.0,
// 0.25 gives 0.2, -0.04 gives 0.0 (never -0.0). The level's step everywhere a level is
// typed or sent from outside. A value too large for tenths, or not finite, is returned
// as it is.
double RoundToTenths(double value);

}  // namespace kestrane
