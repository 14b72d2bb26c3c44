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

}  // namespace kestrane
