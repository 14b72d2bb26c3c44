// SPDX-License-Identifier: GPL-3.0-or-later
#include "generator/LevelUnits.h"

#include <cmath>
#include <string>

namespace kestrane::generator {

namespace {

// 10·log10(1 V² / 50 Ω / 1 mW): the dBm of 1 V RMS across 50 ohms.
const double kDbmOfOneVolt = 10.0 * std::log10(1000.0 / 50.0);

// Volts in one of the unit, used only for the three voltage units: the dB units return before the
// callers reach it, and their 0 here is never divided by or logged.
double VoltsPerUnit(LevelUnit unit) {
    switch (unit) {
    case LevelUnit::Volt: return 1.0;
    case LevelUnit::Millivolt: return 1e-3;
    case LevelUnit::Microvolt: return 1e-6;
    default: return 0;
    }
}

// Lowers only ASCII A to Z and leaves every other byte as it is, multi-byte sequences included, so
// the suffix tests below can compare against lowercase literals.
std::string Lower(std::string_view text) {
    std::string lower(text);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return lower;
}

}  // namespace

std::optional<LevelUnit> Level_Unit_From_Suffix(std::string_view suffix) {
    const std::string s = Lower(suffix);
    if (s == "dbm") return LevelUnit::Dbm;
    if (s == "dbuv" || s == "db\xc2\xb5v") return LevelUnit::Dbuv;
    if (s == "v") return LevelUnit::Volt;
    if (s == "mv") return LevelUnit::Millivolt;
    if (s == "uv" || s == "\xc2\xb5v") return LevelUnit::Microvolt;
    return std::nullopt;
}

const char* Level_Unit_Name(LevelUnit unit) {
    switch (unit) {
    case LevelUnit::Dbm: return "dBm";
    case LevelUnit::Dbuv: return "dBuV";
    case LevelUnit::Volt: return "V";
    case LevelUnit::Millivolt: return "mV";
    case LevelUnit::Microvolt: return "uV";
    }
    // Reached only for a value outside the five enumerators.
    return "dBm";
}

std::optional<double> Dbm_From(double value, LevelUnit unit) {
    if (!std::isfinite(value)) return std::nullopt;
    double dbm = value;
    if (unit == LevelUnit::Dbuv) {
        dbm = value - kDbuvAboveDbm;
    } else if (unit != LevelUnit::Dbm) {
        // Zero and negative voltages have no logarithm; the negated test also refuses them in one
        // step.
        if (!(value > 0)) return std::nullopt;
        // 1 mV: 20·log10(0.001) = -60, plus 13.01 gives -46.99 dBm.
        dbm = 20.0 * std::log10(value * VoltsPerUnit(unit)) + kDbmOfOneVolt;
    }
    if (!(dbm >= -1000.0 && dbm <= 1000.0)) return std::nullopt;
    return dbm;
}

double Dbm_To(double dbm, LevelUnit unit) {
    if (unit == LevelUnit::Dbm) return dbm;
    if (unit == LevelUnit::Dbuv) return dbm + kDbuvAboveDbm;
    // The inverse of the voltage branch in Dbm_From: -46.99 dBm gives 10^((-46.99 - 13.01) / 20) =
    // 0.001 V, divided by 0.001 V per mV to give 1 mV.
    return std::pow(10.0, (dbm - kDbmOfOneVolt) / 20.0) / VoltsPerUnit(unit);
}

}  // namespace kestrane::generator
