// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/GeneratorText.h"

#include <QStringList>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

#include "common/NumberText.h"
#include "generator/LevelUnits.h"
#include "instrument/TypedValue.h"

namespace kestrane {

namespace {

// Swaps every '.' for the user's decimal separator and leaves every other character alone. The
// string is taken by value, so the caller's copy keeps its points.
QString Regional(std::string text) {
    const char separator = RegionalDecimalSeparator();
    for (char& c : text)
        if (c == '.') c = separator;
    return QString::fromStdString(text);
}

// whole / unit as an exact decimal without trailing zeros: 12500 / 1000 = "12.5".
std::string ExactQuotient(std::int64_t whole, std::int64_t unit) {
    // The digits are built from the magnitude, so that / and % give no negative digits; the sign
    // is put in front once.
    const std::int64_t magnitude = whole < 0 ? -whole : whole;
    std::string text = (whole < 0 ? "-" : "") + PlainText(magnitude / unit);
    std::int64_t rest = magnitude % unit;
    if (rest == 0) return text;
    text += '.';
    // Each fractional digit is rest / place, with place starting at unit / 10. The loop stops as
    // soon as rest is zero, so no trailing zeros are written. This needs unit to be a power of
    // ten. For 12500 / 1000: the whole part is 12 and rest is 500; at place 100 the digit is 5 and
    // rest becomes 0, giving "12.5".
    for (std::int64_t place = unit / 10; rest != 0 && place > 0; place /= 10) {
        text += static_cast<char>('0' + rest / place);
        rest %= place;
    }
    return text;
}

}  // namespace

QString Frequency_Text(std::int64_t frequency_hz) {
    const std::int64_t magnitude = std::llabs(frequency_hz);
    // The unit is chosen from the magnitude, so -145500000 picks MHz just as its positive does,
    // and ExactQuotient keeps the sign: "-145.5 MHz". Below 1000 the value is whole hertz and has
    // no decimal point to regionalise.
    if (magnitude >= 1'000'000'000) return Regional(ExactQuotient(frequency_hz, 1'000'000'000)) + QStringLiteral(" GHz");
    if (magnitude >= 1'000'000) return Regional(ExactQuotient(frequency_hz, 1'000'000)) + QStringLiteral(" MHz");
    if (magnitude >= 1'000) return Regional(ExactQuotient(frequency_hz, 1'000)) + QStringLiteral(" kHz");
    return QString::fromStdString(PlainText(frequency_hz)) + QStringLiteral(" Hz");
}

QString Grouped_Hz_Text(std::int64_t frequency_hz) {
    QString digits = QString::fromStdString(PlainText(std::llabs(frequency_hz)));
    // A comma goes in every three digits from the right, and the loop stops before position 0, so
    // there is never a leading comma. For "123456789" (size 9), commas go in at 6 and then at 3,
    // giving "123,456,789". The comma is fixed, whatever the decimal separator is.
    for (qsizetype at = digits.size() - 3; at > 0; at -= 3) digits.insert(at, QLatin1Char(','));
    return (frequency_hz < 0 ? QStringLiteral("-") : QString()) + digits + QStringLiteral(" Hz");
}

// The tenths are divided by ten and shown with one decimal: -75 gives "-7.5 dBm".
QString Level_Text(int level_tenths) {
    return QString::fromStdString(FormatNumber(level_tenths / 10.0, "0.0", RegionalDecimalSeparator())) +
           QStringLiteral(" dBm");
}

QString Level_Units_Text(double level_dbm) {
    using generator::LevelUnit;
    const QString dbuv = QString::fromStdString(FormatNumber(generator::Dbm_To(level_dbm, LevelUnit::Dbuv), "0.0",
                                                             RegionalDecimalSeparator())) +
                         QStringLiteral(" dBuV");
    // The voltage with three significant digits, in V, mV or uV.
    const double volts = generator::Dbm_To(level_dbm, LevelUnit::Volt);
    // Below 1 mV the voltage is shown in microvolts, below 1 V in millivolts, else in volts. It is
    // then converted again in that unit, so a value from 1 to 999 gets three significant digits.
    // For example, 0.0943 V becomes 94.3 in mV, which takes the "0.0" pattern: "94.3 mV".
    LevelUnit unit = LevelUnit::Volt;
    if (volts < 1e-3)
        unit = LevelUnit::Microvolt;
    else if (volts < 1.0)
        unit = LevelUnit::Millivolt;
    const double value = generator::Dbm_To(level_dbm, unit);
    const char* pattern = value >= 100 ? "0" : value >= 10 ? "0.0" : "0.00";
    return dbuv + QStringLiteral(", ") +
           QString::fromStdString(FormatNumber(value, pattern, RegionalDecimalSeparator())) + QLatin1Char(' ') +
           QLatin1String(generator::Level_Unit_Name(unit));
}

QString Duration_Text(double seconds) {
    // The negated test catches NaN as well as negatives, and both show as "0 ms".
    if (!(seconds >= 0)) seconds = 0;
    // Under a second, the time is rounded to whole milliseconds: 0.0204 gives "20 ms".
    if (seconds < 1) return QStringLiteral("%1 ms").arg(std::llround(seconds * 1000.0));
    // The number is formatted with '.' and then regionalised by Regional.
    if (seconds < 60) return Regional(FormatNumber(seconds, "0.0", '.')) + QStringLiteral(" s");
    // From a minute on, the time is rounded to whole seconds first. So 200 gives "3 min 20 s", and
    // 3725 gives "1 h 2 min", where the seconds are dropped.
    const long long whole = std::llround(seconds);
    if (whole < 3600)
        return QStringLiteral("%1 min %2 s").arg(whole / 60).arg(whole % 60);
    return QStringLiteral("%1 h %2 min").arg(whole / 3600).arg(whole / 60 % 60);
}

QString Offsets_Text(const generator::Offsets& offsets) {
    QStringList parts;
    QString frequency;
    // The multiplier is named only when it is not exactly 1.0.
    if (offsets.frequency_multiplier != 1.0) frequency = QStringLiteral("\u00d7 ") + Number_Text(offsets.frequency_multiplier);
    if (offsets.frequency_offset_hz != 0) {
        // The sign is written apart from the magnitude: -10700000 reads "- 10.7 MHz".
        const QString sign = offsets.frequency_offset_hz < 0 ? QStringLiteral("- ") : QStringLiteral("+ ");
        if (!frequency.isEmpty()) frequency += QLatin1Char(' ');
        frequency += sign + Frequency_Text(offsets.frequency_offset_hz < 0 ? -offsets.frequency_offset_hz
                                                                          : offsets.frequency_offset_hz);
    }
    if (!frequency.isEmpty()) parts << QStringLiteral("frequency ") + frequency;
    // A positive level offset gets an explicit '+'; a negative one gets its '-' from the
    // formatting.
    if (offsets.level_offset_tenths != 0)
        parts << QStringLiteral("level ") + (offsets.level_offset_tenths > 0 ? QStringLiteral("+") : QString()) +
                     QString::fromStdString(FormatNumber(offsets.level_offset_tenths / 10.0, "0.0", RegionalDecimalSeparator())) +
                     QStringLiteral(" dB");
    QString text;
    if (!parts.isEmpty()) text = QStringLiteral("At the device under test: ") + parts.join(QStringLiteral(", "));
    // The limit follows the offsets after "; ". Alone, it is capitalised: "Level limit 10.0 dBm".
    if (offsets.level_limit_tenths) {
        const QString limit = QStringLiteral("level limit ") + Level_Text(*offsets.level_limit_tenths);
        text = text.isEmpty() ? limit.left(1).toUpper() + limit.mid(1) : text + QStringLiteral("; ") + limit;
    }
    return text;
}

QString Number_Text(double value) {
    char text[32];
    // The shortest form with at most nine significant digits, from a 32-character buffer, then
    // regionalised: 0.02 gives "0.02".
    const auto end = std::to_chars(text, text + sizeof text, value, std::chars_format::general, 9).ptr;
    return Regional(std::string(text, end));
}

std::optional<std::int64_t> Read_Frequency_Hz(const QString& text, QString& reason) {
    constexpr double kNoLimit = std::numeric_limits<double>::infinity();
    const TypedValue read =
        Parse_Typed_Frequency_Within(text.toStdString(), RegionalDecimalSeparator(), -kNoLimit, kNoLimit);
    if (read.outcome == TypedValue::Outcome::Refused) {
        reason = QString::fromStdString(read.reason);
        return std::nullopt;
    }
    // The negated test refuses NaN and any magnitude of 1e15 or more before the cast. The cast
    // then drops any fraction of a hertz toward zero.
    if (!(std::fabs(read.value) < 1e15)) {
        reason = QStringLiteral("beyond any frequency the instrument can produce");
        return std::nullopt;
    }
    return static_cast<std::int64_t>(read.value);
}

std::optional<int> Read_Level_Tenths(const QString& text, QString& reason) {
    constexpr double kNoLimit = std::numeric_limits<double>::infinity();
    const TypedValue read = Parse_Typed_Level_Within(text.toStdString(), RegionalDecimalSeparator(), -kNoLimit, kNoLimit);
    if (read.outcome == TypedValue::Outcome::Refused) {
        reason = QString::fromStdString(read.reason);
        return std::nullopt;
    }
    // A level that has no tenths form is refused with the reason set. A parse refusal has already
    // set its own reason.
    const std::optional<int> tenths = generator::Tenths_From_Db(read.value);
    if (!tenths) reason = QStringLiteral("beyond any level the instrument can produce");
    return tenths;
}

}  // namespace kestrane
