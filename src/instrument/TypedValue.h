// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A frequency or a level typed by the user, as text, turned into a value within the
// instrument's limits: a number in the user's regional format (sign, decimal separator,
// exponent), then an optional unit in any case, with or without a blank before it.
// Frequencies take Hz, k, kHz, M, MHz, G, GHz (none means Hz) and become whole hertz,
// rounded to nearest, ties to even; levels take dBm (or nothing), dBuV, and the RMS
// voltage across 50 ohms in V, mV or uV, and become dBm rounded to tenths of a dB. A
// value beyond the limits is brought to the nearer limit and marked as such; a text that
// is not a value gives a short reason instead. Pure functions, no Qt.
#include <string>
#include <string_view>

namespace kestrane {

struct TypedValue {
    enum class Outcome { Value, Limited, Refused };
    Outcome outcome = Outcome::Refused;
    double value = 0;    // Hz or dBm, within the limits; 0 when refused
    std::string reason;  // when refused: why, in a few words ("not a number")
};

// Within the instrument's limits.
TypedValue Parse_Typed_Frequency(std::string_view text, char decimalSeparator);
TypedValue Parse_Typed_Level(std::string_view text, char decimalSeparator);
// Within other limits (the values at the device under test, behind offsets; infinite
// limits for none).
TypedValue Parse_Typed_Frequency_Within(std::string_view text, char decimalSeparator, double lowest_hz,
                                        double highest_hz);
TypedValue Parse_Typed_Level_Within(std::string_view text, char decimalSeparator, double lowest_dbm,
                                    double highest_dbm);

}  // namespace kestrane
