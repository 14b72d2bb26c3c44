// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "generator/ListTable.h"

namespace kestrane::generator {
namespace {

// All five texts must give the same three rows, with frequency in Hz, level in tenths of a dBm and
// dwell in seconds; for example, -10.5 dBm is held as -105 and 17 dBm as 170.
TEST(ListCsv, ImportsPointAndRegionalForms) {
    const std::vector<ListRow> expected = {{100'000'000, -105, 0.02}, {150'000'000, 0, 1.5}, {2'000'001, 170, 0}};
    struct Row {
        const char* what;
        const char* text;
        char regional;
    };
    // The third field is the decimal separator handed to Parse_List_Csv; the third text shows that
    // point decimals still read under a comma separator when fields are split by semicolons, and
    // the rounding text expects -10.46, 0.04 and 16.95 to give -105, 0 and 170.
    const Row rows[] = {
        {"point and comma", "frequency_hz,level_dbm,dwell_s\n100000000,-10.5,0.02\n150000000,0,1.5\n2000001,17,0\n", '.'},
        {"regional comma, fields by semicolon",
         "frequency_hz;level_dbm;dwell_s\n100000000;-10,5;0,02\n150000000;0;1,5\n2000001;17;0\n", ','},
        {"semicolons with points under a comma locale",
         "frequency_hz;level_dbm;dwell_s\n100000000;-10.5;0.02\n150000000;0;1.5\n2000001;17;0\n", ','},
        {"CRLF, byte-order mark, blanks, exponent, blank lines",
         "\xEF\xBB\xBF" "Frequency_Hz , Level_dBm , Dwell_s\r\n1e8, -10.50 ,2e-2\r\n\r\n150000000.4,0,1.5\r\n2000001,17.0,0\r\n",
         '.'},
        {"level rounded to the tenth, ties to even",
         "frequency_hz,level_dbm,dwell_s\n100000000,-10.46,0.02\n150000000,0.04,1.5\n2000001,16.95,0\n", '.'},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const ListImport imported = Parse_List_Csv(row.text, row.regional, Offsets{});
        EXPECT_EQ(imported.error, "");
        EXPECT_EQ(imported.rows, expected);
    }
}

TEST(ListCsv, BadRowsAreNamedAndNothingIsKept) {
    Offsets limited;
    // A limit of 100 tenths is 10.0 dBm, so 10.1 dBm in the limit case is rejected against the
    // limit rather than the instrument's range.
    limited.level_limit_tenths = 100;
    struct Row {
        const char* what;
        std::string text;
        Offsets offsets;
        const char* error;
    };
    const std::string header = "frequency_hz,level_dbm,dwell_s\n";
    const std::vector<Row> rows = {
        {"no header", "100000000,0,0.02\n", {}, "line 1: the first line must read frequency_hz,level_dbm,dwell_s"},
        {"empty", "\n\n", {}, "the file is empty: the first line must read frequency_hz,level_dbm,dwell_s"},
        {"header only", header, {}, "the file holds no rows"},
        {"decimal comma in a comma file", header + "100000000,0,0.02\n100000000,-10,5,0.02\n", {}, "line 3: expected 3 fields, found 4"},
        {"NaN", header + "100000000,nan,0.02\n", {}, "line 2: level 'nan' is not a number"},
        {"infinity", header + "inf,0,0.02\n", {}, "line 2: frequency 'inf' is not a number"},
        {"overflowing exponent", header + "100000000,0,1e999\n", {}, "line 2: dwell '1e999' is not a number"},
        {"frequency beyond the instrument", header + "100000000,0,0.02\n250000001,0,0.02\n", {},
         "line 3: frequency 250000001 Hz lies outside 1000000 to 250000000 Hz"},
        {"level above the limit", header + "100000000,10.1,0.02\n", limited, "line 2: level 10.1 dBm lies above the level limit, 10.0 dBm"},
        {"level below the instrument", header + "100000000,-20.1,0.02\n", {}, "line 2: level -20.1 dBm lies outside -20.0 to 17.0 dBm"},
        {"negative dwell", header + "100000000,0,-1\n", {}, "line 2: dwell must lie within 0 to 3600 s"},
        {"several bad rows, the first five named",
         header + "x,0,0\nx,0,0\nx,0,0\n100000000,0,0\nx,0,0\nx,0,0\nx,0,0\nx,0,0\n", {},
         "line 2: frequency 'x' is not a number; line 3: frequency 'x' is not a number; line 4: frequency 'x' is not a "
         "number; line 6: frequency 'x' is not a number; line 7: frequency 'x' is not a number; and 2 more"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const ListImport imported = Parse_List_Csv(row.text, '.', row.offsets);
        EXPECT_EQ(imported.error, row.error);
        EXPECT_TRUE(imported.rows.empty());
    }
}

TEST(ListCsv, TenThousandRowsAndNoMore) {
    std::vector<ListRow> rows;
    // Levels run from -200 to 170 tenths (i % 371 reaches 370), which is the instrument's -20.0 to
    // 17.0 dBm, and dwell runs from 0 to 0.006 s.
    for (int i = 0; i < kMaxListRows; ++i) rows.push_back({1'000'000 + 100 * i, -200 + i % 371, 0.001 * (i % 7)});
    std::string text = List_Csv(rows);
    // The export is read with a comma separator and still parses, because it uses comma fields
    // with point decimals.
    ListImport imported = Parse_List_Csv(text, ',', Offsets{});
    EXPECT_EQ(imported.error, "");
    EXPECT_EQ(imported.rows, rows);  // export, then import, gives the same rows
    text += "1000000,0,0\n";
    imported = Parse_List_Csv(text, '.', Offsets{});
    EXPECT_EQ(imported.error, "line 10002: a list has at most 10,000 rows");
    EXPECT_TRUE(imported.rows.empty());
}

TEST(ListCsv, ExportIsThePortableForm) {
    // Levels are written with one decimal (170 becomes 17.0), while dwell has no trailing zeros (1
    // becomes 1).
    EXPECT_EQ(List_Csv({{100'000'000, -105, 0.02}, {2'000'000, 170, 1}}),
              "frequency_hz,level_dbm,dwell_s\n100000000,-10.5,0.02\n2000000,17.0,1\n");
}

}  // namespace
}  // namespace kestrane::generator
