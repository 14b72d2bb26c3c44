// SPDX-License-Identifier: GPL-3.0-or-later
#include "instrument/TypedValue.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

#include "common/NumberText.h"
#include "common/Numbers.h"
#include "instrument/InstrumentSettings.h"

namespace kestrane {

namespace {

struct Unit {
    std::string_view name;  // lower case
    double factor;
};

constexpr std::array<Unit, 8> kFrequencyUnits = {{{"", 1.0},
                                                  {"hz", 1.0},
                                                  {"k", 1e3},
                                                  {"khz", 1e3},
                                                  {"m", 1e6},
                                                  {"mhz", 1e6},
                                                  {"g", 1e9},
                                                  {"ghz", 1e9}}};
constexpr std::array<Unit, 2> kLevelUnits = {{{"", 1.0}, {"dbm", 1.0}}};

bool IsLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

char Lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

template <std::size_t N>
std::optional<double> Factor(std::string_view unit, const std::array<Unit, N>& units) {
    std::string lower(unit);
    std::transform(lower.begin(), lower.end(), lower.begin(), Lower);
    for (const Unit& u : units)
        if (u.name == lower) return u.factor;
    return std::nullopt;
}

TypedValue Refused(std::string reason) {
    TypedValue result;
    result.reason = std::move(reason);
    return result;
}

// The number and its unit, multiplied out; or why the text is not a value.
template <std::size_t N>
TypedValue Read(std::string_view text, char decimalSeparator, const std::array<Unit, N>& units) {
    while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
    if (text.empty()) return Refused("empty");

    // The unit is the run of letters at the end; an exponent always ends in a digit.
    std::size_t unitStart = text.size();
    while (unitStart > 0 && IsLetter(text[unitStart - 1])) --unitStart;
    const std::string_view unit = text.substr(unitStart);
    const std::string_view number = text.substr(0, unitStart);
    const std::optional<double> factor = Factor(unit, units);
    if (number.find_first_not_of(" \t") == std::string_view::npos) return Refused("no number");
    if (!factor) return Refused("unknown unit \"" + std::string(unit) + "\"");
    const std::optional<double> value = ParseNumber(number, decimalSeparator);
    if (!value) return Refused("not a number");

    TypedValue result;
    result.outcome = TypedValue::Outcome::Value;
    result.value = *value * *factor;
    return result;
}

TypedValue Limited(TypedValue read, double minimum, double maximum) {
    if (read.value < minimum || read.value > maximum) {
        read.value = std::clamp(read.value, minimum, maximum);
        read.outcome = TypedValue::Outcome::Limited;
    }
    return read;
}

}  // namespace

TypedValue Parse_Typed_Frequency(std::string_view text, char decimalSeparator) {
    TypedValue read = Read(text, decimalSeparator, kFrequencyUnits);
    if (read.outcome == TypedValue::Outcome::Refused) return read;
    // Whole hertz, ties to even (the default rounding mode); far beyond the limits the
    // rounding does not matter, and infinity stays infinity until it is limited.
    if (std::fabs(read.value) < 1e15) read.value = std::nearbyint(read.value);
    return Limited(read, InstrumentSettings::kMinFrequency, InstrumentSettings::kMaxFrequency);
}

TypedValue Parse_Typed_Level(std::string_view text, char decimalSeparator) {
    TypedValue read = Read(text, decimalSeparator, kLevelUnits);
    if (read.outcome == TypedValue::Outcome::Refused) return read;
    // The instrument's step is a tenth of a dB, and so is the display's.
    read.value = RoundToTenths(read.value);
    return Limited(read, InstrumentSettings::kMinLevel, InstrumentSettings::kMaxLevel);
}

}  // namespace kestrane
