// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Numbers as text and text as numbers. Texts use the decimal separator that is passed in,
// normally the user's regional one (RegionalDecimalSeparator); nothing here depends on
// the C locale, so the results are the same whatever setlocale() was called with.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kestrane {

// The decimal separator of the user's regional settings ('.' or ',').
char RegionalDecimalSeparator();

// Plain decimal text of an integer: "-5", "0", "123".
std::string PlainText(long long value);

// Decimal text with the sign position kept: one blank before a non-negative number
// (" 3"), the minus sign before a negative one ("-3"). Used in log lines.
std::string SignedText(long long value);

// Shortest decimal text of a single-precision value with up to seven significant
// digits and no leading blank: 0 -> "0", 0.05f -> "0.05", -12.3f -> "-12.3".
std::string SingleText(float value, char decimalSeparator);

// Formats a value through a pattern such as "0", "0.0", "#0.0", "0.00000" or "00.0":
// the digits after the point give the number of decimals (rounded to nearest), the
// zeros before it the least number of integer digits, a '#' an optional digit. The
// point stands for decimalSeparator. A negative result gets its minus sign in front,
// but a value that rounds to zero has no minus sign.
std::string FormatNumber(double value, std::string_view pattern, char decimalSeparator);

// Reads a number typed or stored as text, with the given decimal separator: blanks
// around it are ignored, then an optional sign, digits with at most one separator,
// and an optional exponent (e or E, optional sign, digits). At least one digit must
// stand before the exponent. Anything else gives no value.
std::optional<double> ParseNumber(std::string_view text, char decimalSeparator);

}  // namespace kestrane
