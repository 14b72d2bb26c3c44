// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Levels in the units a bench uses, converted at 50 ohms: dBm, dBuV (dBm + 107.0), and
// the RMS voltage across 50 ohms in V, mV or uV (1 mW is 0.2236 V). Pure functions.
#include <optional>
#include <string_view>

namespace kestrane::generator {

enum class LevelUnit { Dbm, Dbuv, Volt, Millivolt, Microvolt };

inline constexpr double kDbuvAboveDbm = 107.0;

// The unit named by a suffix, in any case: "dBm", "dBuV" (also "dBµV"), "V", "mV",
// "uV" (also "µV"). None for anything else, an empty suffix included.
std::optional<LevelUnit> Level_Unit_From_Suffix(std::string_view suffix);
// "dBm", "dBuV", "V", "mV", "uV".
const char* Level_Unit_Name(LevelUnit unit);

// The level in dBm of a value in the unit; none for a voltage that is not above zero,
// for NaN and infinity, and for a result beyond ±1000 dBm.
std::optional<double> Dbm_From(double value, LevelUnit unit);
// The value in the unit of a level in dBm.
double Dbm_To(double dbm, LevelUnit unit);

}  // namespace kestrane::generator
