// SPDX-License-Identifier: GPL-3.0-or-later
// IniFile against real settings files: what a read takes from a file and what it falls
// back to, what a write stores and keeps, and random files that must end in one of the
// two outcomes.
#include "settings/IniFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <sstream>

#include "settings/AtomicFile.h"
#include "settings/FolderIniComponent.h"
#include "tests/fakes/FakeDialogs.h"
#include "tests/fakes/TempFolder.h"
#include "tests/fakes/Unprivileged.h"

namespace kestrane {
namespace {

using namespace std::string_literals;
using test::FakeDialogs;
using test::ReadBytes;
using test::RunUnprivileged;
using test::TempFolder;
using test::WriteBytes;

// Tests IniFile against real settings files in a temporary folder, reached through
// FolderIniComponent, with FakeDialogs recording each message box. Each test builds a fresh Bench,
// writes the file bytes, then calls Read_Ini_File or Write_Ini_File and inspects the values
// IniFile keeps, the factors it installed into InstrumentSettings, the file bytes and the dialogs
// shown. A read either succeeds silently with values clamped into range, or takes the failure
// path: one information box and the defaults in both IniFile and the settings record. Writes must
// replace only the values under [LAST] and leave every other byte as it was. A seeded random test
// mutates a valid file three thousand times and requires that each read ends in exactly one of the
// two outcomes.
constexpr const char* kName = "Kestrane.ini";

// A settings file with factors unlike the defaults, so that installing them shows.
std::string SettingsFile(const std::string& frequency = "123456789", const std::string& error = "0.05",
                         const std::string& level = "-5.0", const std::string& aclA = "44.5") {
    // The defaults keep every value in range, so each case changes a single field. Both sections
    // and all seven keys are present because a read that lacks any of them fails.
    return "[LAST]\nLAST_FREQUENCY=" + frequency + "\nFREQUENCY_ERROR=" + error + "\nLAST_LEVEL=" + level +
           "\n\n[CAL_FACTORS]\nFCL_A=0.0081\nFCL_B=0.1\nACL_A=" + aclA + "\nACL_B=2900.25\n";
}

struct Factors {
    float fclA, fclB, aclA, aclB;
    // The defaulted equality compares the floats exactly, and PrintTo lets gtest show all four
    // factors when a comparison fails.
    bool operator==(const Factors&) const = default;
    friend void PrintTo(const Factors& f, std::ostream* out) {
        *out << "{" << f.fclA << ", " << f.fclB << ", " << f.aclA << ", " << f.aclB << "}";
    }
};
// These must match the [CAL_FACTORS] literals in SettingsFile digit for digit, because the cases
// compare them exactly.
constexpr Factors kFileFactors{0.0081f, 0.1f, 44.5f, 2900.25f};
constexpr Factors kDefaultFactors{InstrumentSettings::kDefaultFCL_A, InstrumentSettings::kDefaultFCL_B,
                                  InstrumentSettings::kDefaultACL_A, InstrumentSettings::kDefaultACL_B};

// The example settings file that is shipped, as a user copies it; `comma` writes its
// numbers with a decimal comma, as its comment asks under such regional settings.
std::string ExampleFile(bool comma = false) {
    // An unreadable example file yields empty text, so the cases built from it fail their checks
    // rather than crash.
    const std::string text = ReadBytes(KESTRANE_EXAMPLE_INI).value_or("");
    if (!comma) return text;
    std::string result;
    std::istringstream lines(text);
    bool numbers = false;  // in [LAST] or [CAL_FACTORS]
    // Each line gets a "\n" appended after its edit, so the result always ends with a newline even
    // if the shipped file does not.
    for (std::string line; std::getline(lines, line); result += line + "\n") {
        // Every header line resets the state, so only lines inside [LAST] and [CAL_FACTORS] are
        // converted. For example, "FCL_A=0.0081" becomes "FCL_A=0,0081", while comment lines
        // starting with ';' keep their points.
        if (line.starts_with('[')) numbers = line == "[LAST]" || line == "[CAL_FACTORS]";
        if (numbers && !line.starts_with(';')) std::replace(line.begin(), line.end(), '.', ',');
    }
    return result;
}

// WorkingFactors reads what was installed into the settings record, and StoredFactors reads what
// IniFile keeps. The tests check both, so updating only one of them is caught.
Factors WorkingFactors(const InstrumentSettings& s) { return {s.FCL_A(), s.FCL_B(), s.ACL_A(), s.ACL_B()}; }
Factors StoredFactors(const IniFile& f) { return {f.Ini_FCL_A(), f.Ini_FCL_B(), f.Ini_ACL_A(), f.Ini_ACL_B()}; }

// One folder, one component, the settings record after start-up's initialisation.
struct Bench {
    // Members are built in declaration order: folder first, because ini takes its path, and file
    // last, because it holds references to ini, settings and dialogs. Reordering the fields would
    // hand it unconstructed objects. The folder text is used only in the failure message.
    explicit Bench(char separator = '.') : ini(folder.Path()), file(ini, settings, dialogs, "/home/u/.config", separator) {
        // This sets the working factors to their defaults before any read, as start-up does. The
        // failure path relies on this to show that they were left untouched.
        settings.Initialize_Hardware_Settings();
    }
    TempFolder folder;
    FolderIniComponent ini;
    InstrumentSettings settings;
    FakeDialogs dialogs;
    IniFile file;
};

// The failure path: one information box naming the folder searched, the defaults, and
// the working factors untouched.
void ExpectFailurePath(const Bench& b, const std::string& context) {
    // This is an ASSERT, so a missing or second dialog stops the check before it indexes shown[0].
    ASSERT_EQ(b.dialogs.shown.size(), 1u) << context;
    EXPECT_EQ(b.dialogs.shown[0].text,
              "Make sure that the file 'Kestrane.ini' is located in the '/home/u/.config' directory. If it is there "
              "already then it is damaged, replace it with a fresh copy. The program will continue using defaults.")
        << context;
    EXPECT_EQ(b.dialogs.shown[0].title, "Ini File Readin Error") << context;
    EXPECT_EQ(b.dialogs.shown[0].icon, MessageIcon::Information) << context;
    EXPECT_FALSE(b.dialogs.shown[0].retryCancel) << context;
    // A failed read leaves a frequency of 2'000'000 and an error and level of zero.
    EXPECT_EQ(b.file.Ini_Last_Frequency(), 2'000'000) << context;
    EXPECT_EQ(b.file.Ini_Frequency_Error(), 0.0f) << context;
    EXPECT_EQ(b.file.Ini_Last_Level(), 0.0f) << context;
    EXPECT_EQ(StoredFactors(b.file), kDefaultFactors) << context;
    EXPECT_EQ(WorkingFactors(b.settings), kDefaultFactors) << context;
}

TEST(IniFileRead, TakesValuesOrFallsBackToDefaults) {
    struct Case {
        const char* name;
        std::optional<std::string> file;  // no value: no file at all
        bool ok;
        std::int32_t frequency = 0;
        float error = 0, level = 0;
        char separator = '.';
        Factors factors = kFileFactors;
    };
    // Worked clamps: 300000000 gives 250000000, 999999 gives 1000000, and 2147483647 still fits 32
    // bits, so it clamps to 250000000, while 2147483648 fails. Halves round to even: 123456789.5
    // gives 123456790 and 123456788.5 gives 123456788. The error is clamped to ±0.1 and the level
    // to [-20, 17], so 20 gives 17. The first of two duplicate keys wins. A point under a comma
    // separator fails, and so do a unit suffix, NaN, an empty value and any number outside float
    // range.
    const Case cases[] = {
        {"complete file", SettingsFile(), true, 123456789, 0.05f, -5.0f},
        {"frequency above range", SettingsFile("300000000"), true, 250000000, 0.05f, -5.0f},
        {"frequency below range", SettingsFile("999999"), true, 1000000, 0.05f, -5.0f},
        {"lowest frequency", SettingsFile("1000000"), true, 1000000, 0.05f, -5.0f},
        {"half rounds to even, up", SettingsFile("123456789.5"), true, 123456790, 0.05f, -5.0f},
        {"half rounds to even, down", SettingsFile("123456788.5"), true, 123456788, 0.05f, -5.0f},
        {"largest 32-bit frequency", SettingsFile("2147483647"), true, 250000000, 0.05f, -5.0f},
        {"error above limit", SettingsFile("2000000", "0.5"), true, 2000000, 0.1f, -5.0f},
        {"error below limit", SettingsFile("2000000", "-0.25"), true, 2000000, -0.1f, -5.0f},
        {"error at upper limit", SettingsFile("2000000", "0.1"), true, 2000000, 0.1f, -5.0f},
        {"error at lower limit", SettingsFile("2000000", "-0.1"), true, 2000000, -0.1f, -5.0f},
        {"level above range", SettingsFile("2000000", "0", "20"), true, 2000000, 0.0f, 17.0f},
        {"level below range", SettingsFile("2000000", "0", "-25.5"), true, 2000000, 0.0f, -20.0f},
        {"lower-case names, blanks, CRLF, BOM and comments",
         "\xEF\xBB\xBF; saved by Kestrane\r\n[last]\r\n;last_frequency=5\r\n  last_frequency = 3000000 \r\n"
         "frequency_error=-0.02\r\nLast_Level=1.5\r\n# factory values\r\n[Cal_Factors]\r\nfcl_a=0.0081\r\n"
         "FCL_b=0.1\r\nacl_A=44.5\r\nACL_B=2900.25\r\n",
         true, 3000000, -0.02f, 1.5f},
        {"first of two keys", SettingsFile("4000000\nLAST_FREQUENCY=5000000"), true, 4000000, 0.05f, -5.0f},
        {"decimal comma",
         "[LAST]\nLAST_FREQUENCY=2000000,5\nFREQUENCY_ERROR=0,05\nLAST_LEVEL=-12,5\n[CAL_FACTORS]\nFCL_A=0,0081\n"
         "FCL_B=0,1\nACL_A=44,5\nACL_B=2900,25\n",
         true, 2000000, 0.05f, -12.5f, ','},
        {"example file as shipped: the defaults", ExampleFile(), true, 2000000, 0, 0, '.', kDefaultFactors},
        {"example file with decimal commas", ExampleFile(true), true, 2000000, 0, 0, ',', kDefaultFactors},

        {"ACL_A not a number", SettingsFile("123456789", "0.05", "-5.0", "abc"), false},
        {"no file", std::nullopt, false},
        {"only the section LAST", "[LAST]\nLAST_FREQUENCY=3000000\nFREQUENCY_ERROR=0\nLAST_LEVEL=1\n", false},
        {"missing key", "[LAST]\nLAST_FREQUENCY=3000000\nLAST_LEVEL=1\n[CAL_FACTORS]\nFCL_A=1\nFCL_B=1\nACL_A=1\n"
                        "ACL_B=1\n", false},
        {"NUL byte", SettingsFile() + "\0"s, false},
        {"empty value", SettingsFile("2000000", "0", ""), false},
        {"frequency beyond 32 bits", SettingsFile("1e40"), false},
        {"frequency just beyond 32 bits", SettingsFile("2147483648"), false},
        {"error beyond single precision", SettingsFile("2000000", "1e40"), false},
        {"factor too large for any number", SettingsFile("2000000", "0", "0", "1e400"), false},
        {"nan is not a number", SettingsFile("2000000", "nan"), false},
        {"point under a comma separator", SettingsFile("2000000", "0.05"), false, 0, 0, 0, ','},
        {"value with a unit", SettingsFile("2000000", "0", "-5 dBm"), false},
        {"example file with a stray value", [] {
             std::string text = ExampleFile();
             // Eleven is the length of "ACL_A=43.52", so exactly that entry becomes
             // "ACL_A=43.52x". This relies on the shipped file containing that entry.
             return text.replace(text.find("ACL_A=43.52"), 11, "ACL_A=43.52x");
         }(), false},
    };
    for (const Case& c : cases) {
        // Every case gets a new Bench, so no dialog, file or installed factor carries over between
        // cases.
        Bench b(c.separator);
        if (c.file) WriteBytes(b.folder / kName, *c.file);
        b.file.Read_Ini_File();
        if (!c.ok) {
            ExpectFailurePath(b, c.name);
            continue;
        }
        EXPECT_TRUE(b.dialogs.shown.empty()) << c.name;
        EXPECT_EQ(b.file.Ini_Last_Frequency(), c.frequency) << c.name;
        EXPECT_EQ(b.file.Ini_Frequency_Error(), c.error) << c.name;
        EXPECT_EQ(b.file.Ini_Last_Level(), c.level) << c.name;
        EXPECT_EQ(StoredFactors(b.file), c.factors) << c.name;
        EXPECT_EQ(WorkingFactors(b.settings), c.factors) << c.name;
        // The start-up values must agree with the Ini_ getters on success.
        StartupValues start = b.file.Startup_Values();
        EXPECT_EQ(start.lastFrequency, c.frequency) << c.name;
        EXPECT_EQ(start.frequencyError, c.error) << c.name;
        EXPECT_EQ(start.lastLevel, c.level) << c.name;
    }
}

TEST(IniFileRead, PortDevicesFromTheOptionalSection) {
    Bench b;
    // No Read_Ini_File call is made here. Each Port_Device call looks the file up again, so
    // writing the file between calls changes what it returns.
    EXPECT_EQ(b.file.Port_Device(1), std::nullopt) << "no file";
    WriteBytes(b.folder / kName, SettingsFile());
    EXPECT_EQ(b.file.Port_Device(1), std::nullopt) << "no section";
    // The expectations show that key names match regardless of case and that blanks around '=' are
    // trimmed. An empty value gives "" rather than nullopt, an absent key gives nullopt, and
    // two-digit numbers such as COM16 work.
    WriteBytes(b.folder / kName, SettingsFile() + "[PORTS]\nCOM1=/dev/pts/7\ncom2=\nCOM16 = /dev/ttyACM3\n");
    EXPECT_EQ(b.file.Port_Device(1), "/dev/pts/7");
    EXPECT_EQ(b.file.Port_Device(2), "");
    EXPECT_EQ(b.file.Port_Device(3), std::nullopt);
    EXPECT_EQ(b.file.Port_Device(16), "/dev/ttyACM3");
}

// Puts the values of the write example into the settings record.
void SetShutdownValues(InstrumentSettings& settings, std::int32_t frequency, float error, float level) {
    settings.Store_Current_Frequency(frequency);
    settings.Set_Frequency_Error(error);
    settings.Store_Level(level, 0);
}

TEST(IniFileWrite, StoresTheStartValuesAndKeepsEverythingElse) {
    const std::string ports = "\r\n[PORTS]\r\nCOM1=/dev/ttyUSB3\r\nCOM2=\r\n";
    // Each separator runs against its own Bench and file.
    for (char separator : {'.', ','}) {
        std::string calibration = "[CAL_FACTORS]\r\n; measured 2023\r\nFCL_A = 0.0081\r\nFCL_B=0.1\r\n"
                                  "ACL_A=44.5\r\nACL_B=2900.25\r\n";
        // The calibration block is written with the separator under test and is expected back byte
        // for byte.
        std::replace(calibration.begin(), calibration.end(), '.', separator);
        Bench b(separator);
        WriteBytes(b.folder / kName, "; Kestrane\r\n[LAST]\r\nLAST_FREQUENCY=123456789\r\n"
                                     "FREQUENCY_ERROR=0.00000\r\nLAST_LEVEL=0.0\r\n\r\n" + calibration + ports);
        SetShutdownValues(b.settings, 2'000'000, 0.05f, -12.3f);
        b.file.Write_Ini_File();
        // Worked format: 0.05f is written with five decimals as "0.05000" and -12.3f with one as
        // "-12.3", using the separator; the frequency is written as a plain integer.
        const std::string values = separator == '.' ? "FREQUENCY_ERROR=0.05000\r\nLAST_LEVEL=-12.3\r\n"
                                                    : "FREQUENCY_ERROR=0,05000\r\nLAST_LEVEL=-12,3\r\n";
        // Everything else survives unchanged: the CRLF endings, the comments, "FCL_A = 0.0081"
        // with its blanks, the blank line and [PORTS].
        EXPECT_EQ(ReadBytes(b.folder / kName),
                  "; Kestrane\r\n[LAST]\r\nLAST_FREQUENCY=2000000\r\n" + values + "\r\n" + calibration + ports);
        EXPECT_TRUE(b.dialogs.shown.empty());

        // What was written reads back as it was set.
        Bench next(separator);
        // Copying into a second Bench stands for the next program start reading what this one
        // saved.
        std::filesystem::copy_file(b.folder / kName, next.folder / kName);
        next.file.Read_Ini_File();
        EXPECT_TRUE(next.dialogs.shown.empty());
        EXPECT_EQ(next.file.Ini_Last_Frequency(), 2'000'000);
        EXPECT_EQ(next.file.Ini_Frequency_Error(), 0.05f);
        EXPECT_EQ(next.file.Ini_Last_Level(), -12.3f);
    }
}

TEST(IniFileWrite, IntoAMissingFileCreatesTheSectionLast) {
    Bench b;
    // This IniFile shares b.ini and so the same folder, where no file exists. The write creates
    // only [LAST], with "\n" endings. Worked: -0.1f becomes "-0.10000", and a level of -0.04f
    // rounds to one decimal as "0.0" with no minus sign.
    IniFile file(b.ini, b.settings, b.dialogs, "", '.');
    SetShutdownValues(b.settings, 250'000'000, -0.1f, -0.04f);
    file.Write_Ini_File();
    EXPECT_EQ(ReadBytes(b.folder / kName),
              "[LAST]\nLAST_FREQUENCY=250000000\nFREQUENCY_ERROR=-0.10000\nLAST_LEVEL=0.0\n");
}

TEST(IniFileWrite, SameValuesTwiceLeaveTheFileUntouched) {
    Bench b;
    WriteBytes(b.folder / kName, SettingsFile());
    SetShutdownValues(b.settings, 7'654'321, 0.01f, 3.3f);
    b.file.Write_Ini_File();
    // Identity covers device, inode, size and times. If the second write replaced or touched the
    // file, the comparison below would differ.
    const std::optional<FileIdentity> first = Identity_Of((b.folder / kName).string());
    ASSERT_TRUE(first);
    b.file.Write_Ini_File();
    // The same file (device and inode), with the same size and times.
    EXPECT_EQ(Identity_Of((b.folder / kName).string()), first);
}

// The real component, failing every store from a given one on.
class FailingFrom final : public IniComponent {
public:
    // Stores are counted from one. Store n goes through only when n is below failingSet_, so a
    // value of 2 lets the first store through and fails every later one.
    FailingFrom(IniComponent& real, int failingSet) : real_(real), failingSet_(failingSet) {}
    std::optional<std::string> Get_Value(const std::string& f, const std::string& s, const std::string& k) override {
        return real_.Get_Value(f, s, k);
    }
    bool Set_Value(const std::string& f, const std::string& s, const std::string& k, const std::string& v) override {
        // The key is recorded before the check, so keysTried includes the store that failed. The
        // short-circuit means a failing store never reaches the real component.
        keysTried.push_back(k);
        return static_cast<int>(keysTried.size()) < failingSet_ && real_.Set_Value(f, s, k, v);
    }
    std::vector<std::string> keysTried;

private:
    IniComponent& real_;
    int failingSet_;
};

TEST(IniFileWrite, StopsSilentlyAtTheFirstFailingStore) {
    Bench b;
    WriteBytes(b.folder / kName, SettingsFile());
    FailingFrom failing(b.ini, 2);
    IniFile file(failing, b.settings, b.dialogs, "/x", '.');
    SetShutdownValues(b.settings, 2'000'000, 0.05f, -12.3f);
    file.Write_Ini_File();
    // Only the frequency changed. After FREQUENCY_ERROR failed, LAST_LEVEL was never tried, as
    // keysTried shows.
    EXPECT_EQ(ReadBytes(b.folder / kName), SettingsFile("2000000"));
    EXPECT_EQ(failing.keysTried, (std::vector<std::string>{"LAST_FREQUENCY", "FREQUENCY_ERROR"}));
    EXPECT_TRUE(b.dialogs.shown.empty());
}

#ifndef _WIN32
// A folder's permission bits are the POSIX file system's; on Windows the folder the user
// may not write is a row of the two settings folders' table.
TEST(IniFileWrite, ReadOnlyFolderChangesNothingAndShowsNothing) {
    Bench b;
    WriteBytes(b.folder / kName, SettingsFile());
    // The work runs without privileges because a privileged process is not held to the folder's
    // permission bits.
    RunUnprivileged(
        [&] {
            // Mode 0555 removes write permission from the folder, so the write must neither change
            // the file nor show a dialog.
            ASSERT_EQ(::chmod(b.folder.Path().c_str(), 0555), 0);
            SetShutdownValues(b.settings, 2'000'000, 0.05f, -12.3f);
            b.file.Write_Ini_File();
            EXPECT_EQ(ReadBytes(b.folder / kName), SettingsFile());
            EXPECT_TRUE(b.dialogs.shown.empty());
        },
        {b.folder.Path()});
}
#endif

// Random and mutated files never crash the read and always end in exactly one of its
// two outcomes.
TEST(IniFileRead, RandomFilesEndInSuccessOrTheFailurePath) {
    // The base file is valid and in range, with a half frequency and a [PORTS] section, so light
    // mutations often still succeed.
    const std::string base = SettingsFile("123456789.5", "-0.07", "16.9") + "[PORTS]\nCOM1=/dev/ttyS0\n";
    // The "s" literal keeps the embedded NUL in the alphabet. Letters from the key names make
    // mutations that are likely to form real names.
    const std::string alphabet = "[]=;#.,-+eE0123456789 \t\r\n\0abcLAST_FREQUENCYCAL_"s;
    // The fixed seed makes every round reproducible, and the context prints the exact text of any
    // failing round.
    std::mt19937 random(424242);
    // A bound of zero gives zero, which avoids taking a modulus by zero when the text has become
    // empty.
    auto below = [&](std::size_t n) { return n == 0 ? 0 : static_cast<std::size_t>(random() % n); };
    auto anyChar = [&] {
        // One draw in eight is any byte from 0 to 255, and the rest come from the alphabet.
        return random() % 8 == 0 ? static_cast<char>(random() % 256) : alphabet[below(alphabet.size())];
    };

    TempFolder folder;
    int successes = 0, failures = 0;
    for (int round = 0; round < 3000; ++round) {
        std::string text;
        // Every tenth round is pure random text of up to 299 characters; the other rounds apply
        // one to three edits to the base file.
        if (round % 10 == 0) {
            for (std::size_t i = below(300); i > 0; --i) text += anyChar();
        } else {
            text = base;
            for (std::size_t edits = 1 + below(3); edits > 0; --edits) {
                std::size_t at = below(text.size());
                switch (random() % 6) {
                case 0: text[at] = anyChar(); break;
                case 1: text.insert(at, 1, anyChar()); break;
                case 2: text.erase(at, 1 + below(8)); break;
                // This truncates the file at the chosen position.
                case 3: text.resize(at); break;
                case 4: {  // repeat a line somewhere
                    // This finds the start of the line holding the chosen position and inserts a
                    // copy of it elsewhere, making duplicate keys or sections.
                    std::size_t from = text.rfind('\n', at);
                    from = from == std::string::npos ? 0 : from + 1;
                    std::string line = text.substr(from, text.find('\n', from) - from + 1);
                    text.insert(below(text.size()), line);
                    break;
                }
                default: {  // replace a value by a random number
                    std::size_t equals = text.find('=', at);
                    if (equals == std::string::npos) break;
                    std::size_t end = text.find('\n', equals);
                    // A random 32-bit value times 10 to the power 0 to 79, minus 2e9, spans
                    // negative, in-range and far out-of-range numbers. std::to_string prints six
                    // fixed decimals, so huge values become long digit strings.
                    std::string number = std::to_string(static_cast<double>(random()) * std::pow(10.0, below(80)) -
                                                        2e9);
                    // The value is replaced from after '=' up to the line end, or to the end of
                    // the text if there is none.
                    text.replace(equals + 1, end == std::string::npos ? std::string::npos : end - equals - 1,
                                 number);
                }
                }
            }
        }
        WriteBytes(folder / kName, text);
        // A new component, settings record and dialog recorder each round keep any state from
        // leaking between reads.
        FolderIniComponent ini(folder.Path());  // each round is a start of its own
        InstrumentSettings settings;
        settings.Initialize_Hardware_Settings();
        FakeDialogs dialogs;
        IniFile file(ini, settings, dialogs, "F", '.');
        file.Read_Ini_File();

        std::string context = "round " + std::to_string(round) + ":\n" + text;
        if (dialogs.shown.empty()) {
            ++successes;
            // A silent read must install the same factors it keeps, with every value inside its
            // range and every factor finite.
            ASSERT_EQ(WorkingFactors(settings), StoredFactors(file)) << context;
            ASSERT_GE(file.Ini_Last_Frequency(), InstrumentSettings::kMinFrequency) << context;
            ASSERT_LE(file.Ini_Last_Frequency(), InstrumentSettings::kMaxFrequency) << context;
            ASSERT_LE(std::fabs(file.Ini_Frequency_Error()), 0.1f) << context;
            ASSERT_GE(file.Ini_Last_Level(), InstrumentSettings::kMinLevel) << context;
            ASSERT_LE(file.Ini_Last_Level(), InstrumentSettings::kMaxLevel) << context;
            for (float factor : {file.Ini_FCL_A(), file.Ini_FCL_B(), file.Ini_ACL_A(), file.Ini_ACL_B()})
                ASSERT_TRUE(std::isfinite(factor)) << context;
        } else {
            ++failures;
            ASSERT_EQ(dialogs.shown.size(), 1u) << context;
            ASSERT_EQ(dialogs.shown[0].title, "Ini File Readin Error") << context;
            // The failure path resets the start-up frequency to the fallback and restores the
            // default factors everywhere.
            ASSERT_EQ(file.Startup_Values().lastFrequency, IniFile::kFallbackFrequency) << context;
            ASSERT_EQ(file.Ini_Frequency_Error(), 0.0f) << context;
            ASSERT_EQ(file.Ini_Last_Level(), 0.0f) << context;
            ASSERT_EQ(StoredFactors(file), kDefaultFactors) << context;
            ASSERT_EQ(WorkingFactors(settings), kDefaultFactors) << context;
        }
    }
    // Both outcomes must actually be exercised for the check above to mean anything.
    EXPECT_GT(successes, 300);
    EXPECT_GT(failures, 300);
}

}  // namespace
}  // namespace kestrane
