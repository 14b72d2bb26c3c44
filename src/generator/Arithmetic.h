// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Exact rounding for the generator's arithmetic: to the nearest integer, ties to even,
// whatever the floating-point rounding mode, for long double values and for quotients
// of integers.
#include <cmath>
#include <cstdint>

namespace kestrane::generator {

// The value must be finite and within the int64 range.
inline std::int64_t Round_Half_Even(long double value) {
    const long double floor = std::floor(value);
    const long double diff = value - floor;
    auto whole = static_cast<std::int64_t>(floor);
    if (diff > 0.5L) return whole + 1;
    if (diff < 0.5L) return whole;
    return (whole % 2 == 0) ? whole : whole + 1;
}

// numerator / denominator rounded to the nearest integer, ties to even; denominator > 0.
inline std::int64_t Divide_Half_Even(std::int64_t numerator, std::int64_t denominator) {
    std::int64_t quotient = numerator / denominator;
    std::int64_t remainder = numerator % denominator;
    if (remainder < 0) {  // floor division
        remainder += denominator;
        quotient -= 1;
    }
    const std::int64_t twice = 2 * remainder;
    if (twice > denominator || (twice == denominator && quotient % 2 != 0)) ++quotient;
    return quotient;
}

}  // namespace kestrane::generator
