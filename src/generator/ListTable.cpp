// SPDX-License-Identifier: GPL-3.0-or-later
#include "generator/ListTable.h"

#include <charconv>
#include <cmath>

#include "common/NumberText.h"
#include "generator/Arithmetic.h"

namespace kestrane::generator {

namespace {

// Strips spaces and tabs from both ends, and a carriage return from the end only, so a CRLF line
// loses its '\r' once it is split at '\n'.
std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

// Splits at every separator and trims each field, so the result always holds at least one field:
// an empty line gives one empty field, and "a,,b" gives three with an empty middle one.
std::vector<std::string_view> Fields(std::string_view line, char separator) {
    std::vector<std::string_view> fields;
    for (;;) {
        const std::size_t end = line.find(separator);
        fields.push_back(Trim(line.substr(0, end)));
        if (end == std::string_view::npos) return fields;
        line.remove_prefix(end + 1);
    }
}

// Compares without regard to ASCII case by setting bit 0x20; that bit would turn '_' into another
// byte, so underscores are matched on their own.
bool IsHeader(const std::vector<std::string_view>& fields) {
    static constexpr std::string_view names[] = {"frequency_hz", "level_dbm", "dwell_s"};
    if (fields.size() != 3) return false;
    for (std::size_t i = 0; i < 3; ++i) {
        if (fields[i].size() != names[i].size()) return false;
        for (std::size_t k = 0; k < names[i].size(); ++k)
            if ((fields[i][k] | 0x20) != names[i][k] && !(fields[i][k] == '_' && names[i][k] == '_')) return false;
    }
    return true;
}

// A number with a point, or with the regional separator where the fields are not
// separated by commas.
std::optional<double> Number(std::string_view text, char fieldSeparator, char regional) {
    // A point is tried first, so "1.5" reads the same in any region; the regional separator is
    // tried only when fields are not comma-separated. With ';' and a regional ',', "1,5" is read
    // on the second try.
    if (auto value = ParseNumber(text, '.')) return value;
    if (fieldSeparator != ',' && regional != '.') return ParseNumber(text, regional);
    return std::nullopt;
}

// At most 24 bytes of the field plus "...", so a long bad field keeps the message short.
std::string Quoted(std::string_view text) {
    constexpr std::size_t kShown = 24;
    std::string shown(text.substr(0, kShown));
    if (text.size() > kShown) shown += "...";
    return "'" + shown + "'";
}

}  // namespace

// The limit is tested before the range, so a level above the limit is named as such rather than as
// outside the range. The dwell test is negated so that NaN fails it too.
std::optional<std::string> Check_List_Row(const ListRow& row, const Offsets& offsets) {
    const FrequencyRange frequencies = Shown_Frequency_Range(offsets);
    if (row.frequency_hz < frequencies.low_hz || row.frequency_hz > frequencies.high_hz)
        return "frequency " + PlainText(row.frequency_hz) + " Hz lies outside " + PlainText(frequencies.low_hz) + " to " +
               PlainText(frequencies.high_hz) + " Hz";
    const std::string level = FormatNumber(Db_From_Tenths(row.level_tenths), "0.0", '.') + " dBm";
    if (offsets.level_limit_tenths && row.level_tenths > *offsets.level_limit_tenths)
        return "level " + level + " lies above the level limit, " +
               FormatNumber(Db_From_Tenths(*offsets.level_limit_tenths), "0.0", '.') + " dBm";
    const LevelRange levels = Shown_Level_Range(offsets);
    if (row.level_tenths < levels.low_tenths || row.level_tenths > levels.high_tenths)
        return "level " + level + " lies outside " + FormatNumber(Db_From_Tenths(levels.low_tenths), "0.0", '.') +
               " to " + FormatNumber(Db_From_Tenths(levels.high_tenths), "0.0", '.') + " dBm";
    if (!(row.dwell_s >= 0 && row.dwell_s <= 3600)) return "dwell must lie within 0 to 3600 s";
    return std::nullopt;
}

ListImport Parse_List_Csv(std::string_view text, char regional, const Offsets& offsets) {
    ListImport result;
    std::vector<std::string> faults;
    int faultCount = 0;
    // Counts every fault but keeps the text of only the first five; the rest are reported as a
    // count when the import is refused.
    auto fault = [&](long line, std::string why) {
        if (++faultCount <= 5) faults.push_back("line " + PlainText(line) + ": " + std::move(why));
    };
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);

    char separator = 0;
    long lineNumber = 0;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        const std::string_view line = Trim(text.substr(0, end));
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        ++lineNumber;
        if (line.empty()) continue;
        // The first non-blank line must be the header, and it fixes the separator for every later
        // line.
        if (!separator) {
            for (char candidate : {',', ';', '\t'})
                if (IsHeader(Fields(line, candidate))) separator = candidate;
            if (!separator) {
                result.error = "line " + PlainText(lineNumber) + ": the first line must read frequency_hz,level_dbm,dwell_s";
                return result;
            }
            continue;
        }
        // Tested before the row is read, so the next non-blank line after 10,000 rows refuses the
        // whole import at once and drops any faults gathered so far.
        if (static_cast<int>(result.rows.size()) == kMaxListRows) {
            result.rows.clear();
            result.error = "line " + PlainText(lineNumber) + ": a list has at most 10,000 rows";
            return result;
        }
        const std::vector<std::string_view> fields = Fields(line, separator);
        if (fields.size() != 3) {
            fault(lineNumber, "expected 3 fields, found " + PlainText(static_cast<long long>(fields.size())));
            // A placeholder row keeps the count toward the 10,000-row limit; it never survives,
            // because any fault clears the rows.
            result.rows.emplace_back();
            continue;
        }
        static constexpr const char* names[] = {"frequency", "level", "dwell"};
        double values[3] = {};
        bool numbers = true;
        // Stops at the first field that is not a number, so each line reports at most one such
        // fault.
        for (int i = 0; i < 3 && numbers; ++i) {
            const std::optional<double> value = Number(fields[i], separator, regional);
            if (!value || !std::isfinite(*value)) {
                fault(lineNumber, std::string(names[i]) + " " + Quoted(fields[i]) + " is not a number");
                numbers = false;
            } else {
                values[i] = *value;
            }
        }
        ListRow row;
        if (numbers) {
            const std::optional<int> tenths = Tenths_From_Db(values[1]);
            // Frequencies of 1e15 or more are refused so that rounding them to whole hertz stays
            // within 64 bits; the dwell's range is left to Check_List_Row.
            if (!(std::fabs(values[0]) < 1e15) || !tenths) {
                fault(lineNumber, "value out of range");
            } else {
                // "1000000.5,-10.04,0.5" becomes 1,000,000 Hz (the tie goes to even), -100 tenths
                // and 0.5 s.
                row = ListRow{Round_Half_Even(values[0]), *tenths, values[2]};
                if (auto why = Check_List_Row(row, offsets)) fault(lineNumber, *why);
            }
        }
        result.rows.push_back(row);
    }
    // No header was found, so every line was blank.
    if (!separator) {
        result.error = "the file is empty: the first line must read frequency_hz,level_dbm,dwell_s";
        return result;
    }
    if (faultCount) {
        result.rows.clear();
        for (std::size_t i = 0; i < faults.size(); ++i) result.error += (i ? "; " : "") + faults[i];
        if (faultCount > 5) result.error += "; and " + PlainText(faultCount - 5) + " more";
        return result;
    }
    // Only a header, with no rows after it.
    if (result.rows.empty()) result.error = "the file holds no rows";
    return result;
}

std::string List_Csv(const std::vector<ListRow>& rows) {
    std::string text = "frequency_hz,level_dbm,dwell_s\n";
    text.reserve(text.size() + rows.size() * 32);
    for (const ListRow& row : rows) {
        char dwell[32];
        // General format with nine significant digits; 32 bytes hold any double written this way.
        const auto end = std::to_chars(dwell, dwell + sizeof dwell, row.dwell_s, std::chars_format::general, 9).ptr;
        text += PlainText(row.frequency_hz) + "," + FormatNumber(Db_From_Tenths(row.level_tenths), "0.0", '.') + "," +
                std::string(dwell, end) + "\n";
    }
    return text;
}

}  // namespace kestrane::generator
