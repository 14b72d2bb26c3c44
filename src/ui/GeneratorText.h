// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The generator's values as the windows show them, with the user's decimal separator:
// a frequency in the largest unit it reaches, exactly ("145.5 MHz", "12.5 kHz",
// "999 Hz"), a level in tenths ("-7.5 dBm"), a level in the other units ("99.5 dBuV,
// 94.3 mV"), a time ("2.0 s", "3 min 20 s"), a dwell in seconds ("0.02"); and typed
// frequencies and levels back, without limits, as the windows' boxes read them.
#include <QString>

#include <cstdint>
#include <optional>

#include "generator/Offsets.h"

namespace kestrane {

QString Frequency_Text(std::int64_t frequency_hz);
// The frequency in hertz with its thousands marked: "123,456,789 Hz".
QString Grouped_Hz_Text(std::int64_t frequency_hz);
QString Level_Text(int level_tenths);
// The level in dBuV and in the RMS voltage across 50 ohms, in the unit that reads best.
QString Level_Units_Text(double level_dbm);
QString Duration_Text(double seconds);
// The offsets and the limit in force, said plainly for the main window; empty when
// none is set. "At the device under test: frequency × 2 + 10.7 MHz, level -6.0 dB;
// level limit 10.0 dBm".
QString Offsets_Text(const generator::Offsets& offsets);
// A number with up to nine significant digits, no unit: "0.02", "2.5".
QString Number_Text(double seconds);

// A frequency typed with its unit ("145.5M"), in whole hertz; a level typed in any of
// its units ("100 dBuV"), in tenths of a dBm. The reason instead when the text is none.
std::optional<std::int64_t> Read_Frequency_Hz(const QString& text, QString& reason);
std::optional<int> Read_Level_Tenths(const QString& text, QString& reason);

}  // namespace kestrane
