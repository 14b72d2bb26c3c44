// SPDX-License-Identifier: GPL-3.0-or-later
// Reading and editing settings-file text in memory: the rules by which values are found,
// the exact bytes an edit produces, and a property check over random files.
#include "settings/IniText.h"

#include <gtest/gtest.h>

#include <array>
#include <random>

namespace kestrane {
namespace {

using namespace std::string_literals;

// Each case is checked twice, once with FindIniValue over the raw text and once with an
// IniSnapshot built from the same text, so both look-up paths must follow the same rules. Section
// and key names match without regard to case or surrounding blanks. The first matching key wins,
// and so does the first section of a name. Matching quotes around a value are dropped, while a
// lone quote is kept.
TEST(IniText, FindsValuesAsProfileFilesAreRead) {
    // The text mixes CRLF and LF. The text after "]" on the header line and the unclosed "[broken
    // header" line do not end LAST, as the "after" case shows.
    const std::string file =
        "\xEF\xBB\xBF"
        "KEY=before any section\n"
        "; LEVEL=commented out\n"
        "[ Last ]  trailing text\r\n"
        "  level  =  -5.0  \r\n"
        "Level=second one\n"
        "quoted=\"12\"\n"
        "single='x'\n"
        "half=\"7\n"
        "empty=\n"
        "no equals sign\n"
        "[broken header\n"
        "after=still in Last\n"
        "[OTHER]\n"
        "KEY=other\n"
        "[LAST]\n"
        "late=in a second section of the same name\n";
    const IniSnapshot snapshot(file);
    struct Case {
        const char* section;
        const char* key;
        std::optional<std::string> value;
    };
    // KEY=before any section lies outside every section, so LAST/KEY finds nothing. The commented
    // line is not a key line, so even the key "; LEVEL" finds nothing.
    for (const Case& c : {Case{"LAST", "LEVEL", "-5.0"},  // case, blanks, first key wins
                          {"last", "Level", "-5.0"},
                          {"LAST", "quoted", "12"},
                          {"LAST", "single", "x"},
                          {"LAST", "half", "\"7"},
                          {"LAST", "empty", ""},
                          {"LAST", "after", "still in Last"},
                          {"OTHER", "KEY", "other"},
                          {"LAST", "late", std::nullopt},  // only the first [LAST] counts
                          {"LAST", "KEY", std::nullopt},
                          {"LAST", "no equals sign", std::nullopt},
                          {"MISSING", "KEY", std::nullopt},
                          {"LAST", "; LEVEL", std::nullopt}}) {
        // The streamed section and key name the failing case.
        EXPECT_EQ(FindIniValue(file, c.section, c.key), c.value) << c.section << "/" << c.key;
        EXPECT_EQ(snapshot.Find(c.section, c.key), c.value) << "kept: " << c.section << "/" << c.key;
    }
    // A NUL byte anywhere in the text makes both look-ups give nothing, even though K=1 comes
    // before it. The s suffix keeps the trailing NUL, which a plain literal would lose when it
    // becomes a std::string.
    EXPECT_EQ(FindIniValue("[A]\nK=1\n\0"s, "A", "K"), std::nullopt);
    EXPECT_EQ(IniSnapshot("[A]\nK=1\n\0"s).Find("A", "K"), std::nullopt);
}

// Each case gives the exact text SetIniValue must return, so every byte outside the edit is fixed.
// A replaced value keeps the key's spelling, indentation, spacing around '=' and any blanks after
// the value. A trailing comment goes, together with the blanks before it: "  last_level = 0.0  ;
// old" becomes "  last_level = -12.3".
TEST(IniText, SetKeepsEveryOtherByte) {
    struct Case {
        const char* name;
        std::string before;
        const char* section;
        const char* key;
        const char* value;
        std::string after;
    };
    // A new key goes straight after the section's last key line, ahead of the blank lines and
    // comments that follow it. A new section is put after one blank line and uses the file's own
    // line break. A missing final break is added first, but only when a section is added. In an
    // empty or BOM-only file, the section starts at the beginning of the text.
    const Case cases[] = {
        {"replace keeps the line's layout", "; top\n[LAST]\n  last_level = 0.0  ; old\n",
         "LAST", "LAST_LEVEL", "-12.3", "; top\n[LAST]\n  last_level = -12.3\n"},
        {"replace keeps blanks after the value", "[LAST]\nA =  1   \n", "LAST", "A", "22", "[LAST]\nA =  22   \n"},
        {"replace an empty value", "[LAST]\nA=\r\nB=2\r\n", "LAST", "A", "7", "[LAST]\nA=7\r\nB=2\r\n"},
        {"replace keeps CRLF and BOM", "\xEF\xBB\xBF[LAST]\r\nA=1\r\n[CAL]\r\nA=1\r\n", "LAST", "A", "2",
         "\xEF\xBB\xBF[LAST]\r\nA=2\r\n[CAL]\r\nA=1\r\n"},
        {"add a key after the section's last key, before blank lines and comments",
         "[LAST]\nA=1\n; note\nB=2\n\n; calibration follows\n[CAL]\nX=1\n", "LAST", "C", "3",
         "[LAST]\nA=1\n; note\nB=2\nC=3\n\n; calibration follows\n[CAL]\nX=1\n"},
        {"add a key to a section without keys", "[LAST]\r\n\r\n[CAL]\r\nX=1\r\n", "last", "C", "3",
         "[LAST]\r\nC=3\r\n\r\n[CAL]\r\nX=1\r\n"},
        {"add a key to a last line without line break", "[LAST]\nA=1", "LAST", "B", "2", "[LAST]\nA=1\nB=2"},
        {"add a section after a blank line", "[CAL]\r\nX=1\r\n", "LAST", "A", "1",
         "[CAL]\r\nX=1\r\n\r\n[LAST]\r\nA=1\r\n"},
        {"add a section to a file without final line break", "[CAL]\nX=1", "LAST", "A", "1",
         "[CAL]\nX=1\n\n[LAST]\nA=1\n"},
        {"add a section after an existing blank line", "[CAL]\nX=1\n\n", "LAST", "A", "1",
         "[CAL]\nX=1\n\n[LAST]\nA=1\n"},
        {"add a section to an empty file", "", "LAST", "A", "1", "[LAST]\nA=1\n"},
        {"add a section to a file holding only a BOM", "\xEF\xBB\xBF", "LAST", "A", "1",
         "\xEF\xBB\xBF[LAST]\nA=1\n"},
        {"only the first section of a name is changed", "[LAST]\nA=1\n[LAST]\nA=1\nB=1\n", "LAST", "B", "2",
         "[LAST]\nA=1\nB=2\n[LAST]\nA=1\nB=1\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SetIniValue(c.before, c.section, c.key, c.value), c.after) << c.name;
        // This reads back from the edited text, so a value that was written but cannot be found
        // again still fails.
        EXPECT_EQ(FindIniValue(c.after, c.section, c.key), c.value) << c.name;
    }
}

// SetIniValue gives nullopt in several cases: when the value, key or section holds CR, LF or NUL;
// when the key or section is empty or starts or ends with a blank; when the key holds '=' or
// starts with '[' or ';'; or when the section holds ']'.
TEST(IniText, SetRefusesWhatCannotBeStoredAsGiven) {
    struct Case {
        std::string section, key, value;
    };
    for (const Case& c : {Case{"LAST", "A", "1\n2"},
                          {"LAST", "A", "1\r"},
                          {"LAST", "A", "1\0"s},
                          {"LAST", "A\nB", "1"},
                          {"LA\r\nST", "A", "1"},
                          {"LAST", "", "1"},
                          {"", "A", "1"},
                          {"LAST", " A", "1"},
                          {"LAST ", "A", "1"},
                          {"LAST", "A=B", "1"},
                          {"LA]ST", "A", "1"},
                          {"LAST", "[A]", "1"},
                          {"LAST", ";A", "1"}}) {
        // Every case uses the same base text, which already holds A in LAST, so a refusal comes
        // from the arguments alone.
        EXPECT_EQ(SetIniValue("[LAST]\nA=0\n", c.section, c.key, c.value), std::nullopt)
            << c.section << "/" << c.key << "/" << c.value;
    }
    // A NUL in the existing text also refuses the edit, matching the look-ups that find nothing in
    // such text.
    EXPECT_EQ(SetIniValue("[LAST]\nA=0\n\0"s, "LAST", "A", "1"), std::nullopt);
}

// Random files built from lines that look like settings files: after setting one value,
// that value reads back as set and every other value reads as before.
TEST(IniText, SetChangesOnlyTheValueSet) {
    // The line kinds include near misses: headers with blanks or changed case, an unclosed header,
    // keys commented out with ';' or '#', blank and whitespace-only lines, an empty key, quoted
    // values, a ']' inside a key, and a header between tabs.
    const std::array<std::string, 22> lineKinds = {
        "[LAST]", "[ last ]", "[CAL_FACTORS]", "[PORTS]", "[broken", "LAST_LEVEL=1", " last_level = 2 ",
        "FCL_A=x", "COM1=", "com1=/dev/ttyS4", ";LAST_LEVEL=3", "#FCL_A=4", "", "   ", "garbage", "=5",
        "NEWKEY='q'", "NEWKEY = \"r\"", "[NEW]", "x]=y", "LAST_LEVEL=6 ; note", "\t[PORTS]\t"};
    const std::array<std::string, 5> sections = {"LAST", "CAL_FACTORS", "PORTS", "NEW", "NONE"};
    const std::array<std::string, 5> keys = {"LAST_LEVEL", "FCL_A", "COM1", "NEWKEY", "OTHER"};
    // The fixed seed builds the same 3000 files on every run, so a failure repeats.
    std::mt19937 random(20240611);
    auto pick = [&](auto& items) -> const std::string& { return items[random() % items.size()]; };

    for (int round = 0; round < 3000; ++round) {
        // About one file in four starts with the BOM.
        std::string text = random() % 4 == 0 ? "\xEF\xBB\xBF" : "";
        const char* lineBreak = random() % 2 ? "\r\n" : "\n";
        // From 0 to 11 lines. With 0 lines the file is empty or holds only the BOM.
        int lines = static_cast<int>(random() % 12);
        for (int i = 0; i < lines; ++i) {
            text += pick(lineKinds);
            // Every line but the last gets a break. The last one gets a break when random() % 3 is
            // 1 or 2, so files without a final break occur too.
            if (i + 1 < lines || random() % 3) text += lineBreak;
        }
        const std::string& section = pick(sections);
        const std::string& key = pick(keys);
        std::string value;
        // The value has 0 to 5 characters, all from a set that holds no character that would be
        // refused, so an empty value is also tried.
        for (int i = static_cast<int>(random() % 6); i > 0; --i) value += "0123456789.-,e"[random() % 14];

        std::optional<std::string> updated = SetIniValue(text, section, key, value);
        // No section or key in the arrays is refused, so every edit must succeed.
        ASSERT_TRUE(updated) << text;
        ASSERT_EQ(FindIniValue(*updated, section, key), value) << text;
        // A text read once and kept answers every look-up as the text itself does.
        const IniSnapshot kept(text);
        // All 25 section and key pairs are compared, including NONE and OTHER, which never appear
        // in the file.
        for (const std::string& s : sections)
            for (const std::string& k : keys)
                ASSERT_EQ(kept.Find(s, k), FindIniValue(text, s, k)) << "kept " << s << "/" << k << " of\n" << text;
        for (const std::string& s : sections) {
            for (const std::string& k : keys) {
                if (s == section && k == key) continue;
                ASSERT_EQ(FindIniValue(*updated, s, k), FindIniValue(text, s, k))
                    << "set " << section << "/" << key << " in\n" << text << "\nchanged " << s << "/" << k;
            }
        }
        // The edit is one contiguous change that takes away no line break of the file.
        std::size_t same = 0;
        while (same < text.size() && same < updated->size() && text[same] == (*updated)[same]) ++same;
        // The suffix is counted only inside what is left after the common prefix, so the two spans
        // never overlap. For example, "A=1\n" becoming "A=12\n" gives same = 3 and sameEnd = 1, so
        // the removed span is empty.
        std::size_t sameEnd = 0;
        while (sameEnd < text.size() - same && sameEnd < updated->size() - same &&
               text[text.size() - 1 - sameEnd] == (*updated)[updated->size() - 1 - sameEnd])
            ++sameEnd;
        // Only the span taken out of the original must hold no '\n'. Inserted text may bring line
        // breaks, as a new key or section does.
        ASSERT_EQ(text.substr(same, text.size() - same - sameEnd).find('\n'), std::string::npos) << text;
    }
}

}  // namespace
}  // namespace kestrane
