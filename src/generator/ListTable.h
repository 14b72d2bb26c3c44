// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The rows of a list sweep, each a frequency, a level and a dwell at the device under
// test, and their CSV form: a header line "frequency_hz,level_dbm,dwell_s", then one row
// per line. Import takes the regional form too: fields separated by ';' (as a
// spreadsheet writes them where the decimal separator is a comma), with the regional
// decimal separator or a point. Export writes the portable form (',' and '.'). An
// import is all or nothing: a bad row is named by its line number, and no row is kept.
// Pure functions over text; nothing here reads a file.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "generator/Offsets.h"

namespace kestrane::generator {

inline constexpr int kMaxListRows = 10'000;
// Far more than 10,000 rows need; a larger file is refused by its size.
inline constexpr std::uintmax_t kMaxListFileBytes = 4u << 20;

struct ListRow {
    std::int64_t frequency_hz = 0;
    int level_tenths = 0;
    double dwell_s = 0;
    bool operator==(const ListRow&) const = default;
};

// Why the row cannot be swept through the offsets (a frequency the instrument cannot
// produce, a level outside its range or above the limit, a dwell outside 0 to 3600 s),
// or nothing.
std::optional<std::string> Check_List_Row(const ListRow& row, const Offsets& offsets);

struct ListImport {
    std::vector<ListRow> rows;  // empty when refused
    std::string error;          // "line 7: level 20.0 dBm lies above the level limit, 10.0 dBm"
    bool Ok() const { return error.empty(); }
};

// The rows of a CSV text. Frequencies are rounded to the nearest hertz and levels to the
// nearest tenth of a dB (ties to even). Refused as a whole, naming the first lines at
// fault (up to five, then how many more): a missing header, a row without exactly three
// numbers, NaN or infinity, a row that Check_List_Row refuses, more than 10,000 rows.
ListImport Parse_List_Csv(std::string_view text, char regionalDecimalSeparator, const Offsets& offsets);

// The rows as CSV, header first, with ',' and '.' whatever the regional settings: levels
// with one decimal, dwells with up to nine significant digits.
std::string List_Csv(const std::vector<ListRow>& rows);

}  // namespace kestrane::generator
