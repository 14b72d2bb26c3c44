// SPDX-License-Identifier: GPL-3.0-or-later
#include "instrument/TypedValue.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

#include "common/NumberText.h"
#include "common/Numbers.h"
#include "generator/LevelUnits.h"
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
// A unit is a run of letters; bytes beyond ASCII count too, so that "µV" is one unit.
bool IsLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || static_cast<unsigned char>(c) >= 0x80;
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

// The number and its unit: the unit is the run of letters at the end (an exponent
// always ends in a digit). The reason instead when there is no number.
struct Split {
    std::string_view number, unit;
    std::string reason;
};

Split SplitUnit(std::string_view text) {
    while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
    if (text.empty()) return {{}, {}, "empty"};
    std::size_t unitStart = text.size();
    while (unitStart > 0 && IsLetter(text[unitStart - 1])) --unitStart;
    Split split{text.substr(0, unitStart), text.substr(unitStart), {}};
    if (split.number.find_first_not_of(" \t") == std::string_view::npos) split.reason = "no number";
    return split;
}

TypedValue UnknownUnit(std::string_view unit) {
    return Refused("unknown unit \"" + std::string(unit) + "\"");
}

// The number and its unit, multiplied out; or why the text is not a value.
template <std::size_t N>
TypedValue Read(std::string_view text, char decimalSeparator, const std::array<Unit, N>& units) {
    const Split split = SplitUnit(text);
    if (!split.reason.empty()) return Refused(split.reason);
    const std::optional<double> factor = Factor(split.unit, units);
    if (!factor) return UnknownUnit(split.unit);
    const std::optional<double> value = ParseNumber(split.number, decimalSeparator);
    if (!value) return Refused("not a number");

    TypedValue result;
    result.outcome = TypedValue::Outcome::Value;
    result.value = *value * *factor;
    return result;
}

// A level in any of its units, in dBm; or why the text is not one.
TypedValue ReadLevel(std::string_view text, char decimalSeparator) {
    const Split split = SplitUnit(text);
    if (!split.reason.empty()) return Refused(split.reason);
    std::optional<generator::LevelUnit> unit = generator::LevelUnit::Dbm;
    if (!split.unit.empty()) unit = generator::Level_Unit_From_Suffix(split.unit);
    if (!unit) return UnknownUnit(split.unit);
    const std::optional<double> value = ParseNumber(split.number, decimalSeparator);
    if (!value || std::isnan(*value)) return Refused("not a number");
    const bool voltage = *unit != generator::LevelUnit::Dbm && *unit != generator::LevelUnit::Dbuv;
    if (voltage && !(*value > 0)) return Refused("not above 0 V");
    TypedValue result;
    result.outcome = TypedValue::Outcome::Value;
    // Beyond +-1000 dBm (infinity among them) the value is only ever limited.
    const bool high = voltage ? *value > 1.0 : *value > 0;
    result.value = generator::Dbm_From(*value, *unit).value_or(high ? HUGE_VAL : -HUGE_VAL);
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
    return Parse_Typed_Frequency_Within(text, decimalSeparator, InstrumentSettings::kMinFrequency,
                                 InstrumentSettings::kMaxFrequency);
}

TypedValue Parse_Typed_Level(std::string_view text, char decimalSeparator) {
    return Parse_Typed_Level_Within(text, decimalSeparator, InstrumentSettings::kMinLevel, InstrumentSettings::kMaxLevel);
}

TypedValue Parse_Typed_Frequency_Within(std::string_view text, char decimalSeparator, double lowest_hz, double highest_hz) {
    TypedValue read = Read(text, decimalSeparator, kFrequencyUnits);
    if (read.outcome == TypedValue::Outcome::Refused) return read;
    if (std::isnan(read.value)) return Refused("not a number");
    // Whole hertz, ties to even (the default rounding mode); far beyond the limits the
    // rounding does not matter, and infinity stays infinity until it is limited.
    if (std::fabs(read.value) < 1e15) read.value = std::nearbyint(read.value);
    return Limited(read, lowest_hz, highest_hz);
}

TypedValue Parse_Typed_Level_Within(std::string_view text, char decimalSeparator, double lowest_dbm, double highest_dbm) {
    TypedValue read = ReadLevel(text, decimalSeparator);
    if (read.outcome == TypedValue::Outcome::Refused) return read;
    // The instrument's step is a tenth of a dB, and so is the display's.
    if (std::isfinite(read.value)) read.value = RoundToTenths(read.value);
    return Limited(read, lowest_dbm, highest_dbm);
}

}  // namespace kestrane
