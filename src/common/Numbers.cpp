// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/Numbers.h"

#include <cfenv>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>
#include <string_view>

#include "common/RuntimeError.h"

namespace kestrane {

const char* RuntimeError::what() const noexcept {
    // Each ErrorKind has its text; the line after the switch covers any other value.
    switch (kind_) {
    case ErrorKind::Overflow: return "Overflow";
    case ErrorKind::DivisionByZero: return "Division by zero";
    case ErrorKind::SubscriptOutOfRange: return "Subscript out of range";
    }
    return "Run-time error";
}

namespace {

// Round to nearest, ties to even, independent of the current rounding mode.
double RoundHalfEven(double value) {
    // An infinity or NaN has no integer to round to, so it counts as Overflow.
    if (!std::isfinite(value)) throw RuntimeError(ErrorKind::Overflow);
    double floor = std::floor(value);
    double diff = value - floor;
    if (diff > 0.5) return floor + 1.0;
    if (diff < 0.5) return floor;
    // A tie goes to the even neighbour: 2.5 gives 2, 3.5 gives 4, and -2.5 has floor -3, which is
    // odd, so it gives -2.
    return std::fmod(floor, 2.0) == 0.0 ? floor : floor + 1.0;
}

long long InRange(double rounded, long long low, long long high) {
    // The negated test also fails for NaN; 32767.5 rounds to 32768 and overflows in ToInt16.
    if (!(rounded >= static_cast<double>(low) && rounded <= static_cast<double>(high)))
        throw RuntimeError(ErrorKind::Overflow);
    return static_cast<long long>(rounded);
}

double Floor(double value) {
    if (!std::isfinite(value)) throw RuntimeError(ErrorKind::Overflow);
    return std::floor(value);
}

}  // namespace

std::int16_t ToInt16(double value) {
    return static_cast<std::int16_t>(InRange(RoundHalfEven(value), INT16_MIN, INT16_MAX));
}
std::int32_t ToInt32(double value) {
    return static_cast<std::int32_t>(InRange(RoundHalfEven(value), INT32_MIN, INT32_MAX));
}
std::uint8_t ToByte(double value) {
    return static_cast<std::uint8_t>(InRange(RoundHalfEven(value), 0, 255));
}
std::int16_t FloorToInt16(double value) {
    return static_cast<std::int16_t>(InRange(Floor(value), INT16_MIN, INT16_MAX));
}
std::int32_t FloorToInt32(double value) {
    return static_cast<std::int32_t>(InRange(Floor(value), INT32_MIN, INT32_MAX));
}

std::int16_t CheckedInt16(long long value) {
    // The range is checked on the wide value before narrowing, so nothing wraps.
    if (value < INT16_MIN || value > INT16_MAX) throw RuntimeError(ErrorKind::Overflow);
    return static_cast<std::int16_t>(value);
}
std::int32_t CheckedInt32(long long value) {
    if (value < INT32_MIN || value > INT32_MAX) throw RuntimeError(ErrorKind::Overflow);
    return static_cast<std::int32_t>(value);
}
std::uint8_t CheckedByte(long long value) {
    if (value < 0 || value > 255) throw RuntimeError(ErrorKind::Overflow);
    return static_cast<std::uint8_t>(value);
}

float ToSingle(double value) {
    // NaN passes through as a float NaN rather than counting as overflow.
    if (std::isnan(value)) return std::numeric_limits<float>::quiet_NaN();
    float result = static_cast<float>(value);
    // Only a finite double that becomes infinite overflows; an infinite input stays infinite.
    if (std::isinf(result) && std::isfinite(value)) throw RuntimeError(ErrorKind::Overflow);
    return result;
}

double RoundToTenths(double value) {
    if (!std::isfinite(value) || std::fabs(value) >= 1e15) return value;
    // Ten times the value as its shortest decimal text says, so that a tie in the text
    // (-19.95) is a tie here too and not whatever its binary neighbour happens to be.
    char text[48];
    const auto written = std::to_chars(text, text + sizeof text, value, std::chars_format::scientific);
    const std::string_view shortest(text, static_cast<std::size_t>(written.ptr - text));
    const std::size_t e = shortest.find('e');
    int exponent = 0;
    // The '+' of the exponent is skipped because from_chars accepts no leading '+'.
    std::from_chars(shortest.data() + e + 1 + (shortest[e + 1] == '+'), shortest.data() + shortest.size(), exponent);
    // Adding one to the exponent multiplies the text by ten: -19.95 reads "-1.995e+01", becomes
    // "-1.995e2", parses exactly as -199.5, rounds to -200 and gives -20.0.
    const std::string tenfold = std::string(shortest.substr(0, e)) + "e" + std::to_string(exponent + 1);
    double scaled = 0;
    std::from_chars(tenfold.data(), tenfold.data() + tenfold.size(), scaled);
    // Adding zero turns -0.0 into 0.0.
    return RoundHalfEven(scaled) / 10.0 + 0.0;
}

}  // namespace kestrane
