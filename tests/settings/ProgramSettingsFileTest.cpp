// SPDX-License-Identifier: GPL-3.0-or-later
// kestrane.json against real files: what goes in comes back, a malformed file is set
// aside and named by its line, and stores follow the rules of the settings folder.
#include "settings/ProgramSettingsFile.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "settings/AtomicFile.h"
#include "tests/fakes/TempFolder.h"
#include "tests/fakes/Unprivileged.h"

namespace kestrane {
namespace {

using generator::GeneratorSettings;
using generator::Preset;
using test::ReadBytes;
using test::TempFolder;
using test::WriteBytes;

// Fields are set away from their defaults, down to a logarithmic, downward triangle sweep, two
// list rows and presets in slots 0 and 7, so a round trip that drops or mangles one of them fails
// the comparison.
GeneratorSettings Everything() {
    GeneratorSettings s;
    s.offsets.frequency_offset_hz = -10'700'000;
    s.offsets.frequency_multiplier = 2.5;
    s.offsets.level_offset_tenths = -63;
    s.offsets.level_limit_tenths = 45;
    s.channel_step_hz = 12'500;
    s.snap_to_step = true;
    s.lock_check = true;
    s.sweep.sweep_level = true;
    s.sweep.start_hz = 144'000'000;
    s.sweep.stop_hz = 146'000'000;
    s.sweep.level_start_tenths = -155;
    s.sweep.level_stop_tenths = 5;
    s.sweep.points = 161;
    s.sweep.by_step = true;
    s.sweep.step_hz = 12'500;
    s.sweep.step_percent = 0.5;
    s.sweep.spacing = generator::Spacing::Logarithmic;
    s.sweep.direction = generator::Direction::Down;
    s.sweep.shape = generator::Shape::Triangle;
    s.sweep.dwell_s = 0.0125;
    s.sweep.continuous = true;
    s.list = {{100'000'000, -105, 0.02}, {2'000'000, 170, 3600}};
    Preset p;
    // The name holds quotes and non-ASCII bytes, so string escaping and UTF-8 are part of the
    // round trip.
    p.name = "2 m band \"QRP\" \xc3\xa9";
    p.frequency_hz = 145'500'000;
    p.level_tenths = -123;
    p.spur_avoidance = false;
    // The preset takes offsets and sweep from s, so those nested fields go through the preset path
    // too.
    p.offsets = s.offsets;
    p.sweep = s.sweep;
    s.presets.Save(0, p);
    // p is reused after the first Save. In slot 7 only the name differs.
    p.name = "slot 7";
    s.presets.Save(7, p);
    return s;
}

// After Store and Load the settings must compare equal. Kestrane.ini in the same folder must be
// byte for byte unchanged, and it must be the only other entry, so a store leaves no extra file
// behind.
TEST(ProgramSettingsFile, StoredSettingsComeBackAndKestraneIniIsLeftAlone) {
    TempFolder folder;
    WriteBytes(folder / "Kestrane.ini", "[LAST]\nLAST_FREQUENCY=2000000\n");
    ProgramSettingsFile file(folder.Path());
    ASSERT_TRUE(file.Store(Everything()));
    // The day string passed to Load only names a set-aside copy. Here nothing is set aside.
    const ProgramSettingsFile::Loaded loaded = file.Load("2026-12-13");
    EXPECT_FALSE(loaded.problem);
    EXPECT_EQ(loaded.settings, Everything());
    EXPECT_EQ(ReadBytes(folder / "Kestrane.ini"), "[LAST]\nLAST_FREQUENCY=2000000\n");
    EXPECT_EQ(test::OtherEntries(folder.Path(), "kestrane.json"), std::vector<std::string>{"Kestrane.ini"});

    // A missing file and an empty object both mean the defaults.
    EXPECT_EQ(ProgramSettingsFile(folder / "none").Load("2026-12-13").settings, GeneratorSettings{});
    int line = 0;
    std::string why;
    // From_Json reports failures through line and why. "{}" gives the defaults, just as a missing
    // file does.
    EXPECT_EQ(ProgramSettingsFile::From_Json("{}", line, why), GeneratorSettings{});
}

// Each text must fail and name the 1-based line of its fault. why only has to contain the given
// phrase, so longer messages pass. NaN is not JSON and is refused as a character. 1e999 does not
// fit a double. A level written as a string is refused. Values that are each in range but unusable
// together are still reported with a line.
TEST(ProgramSettingsFile, MalformedTextNamesItsLine) {
    struct Row {
        const char* text;
        int line;
        const char* why;
    };
    const Row rows[] = {
        {"{\n  \"channel_step_hz\": 1000,\n}\n", 3, "expected a name in quotes"},
        {"{\n  \"sweep\": {\n    \"points\": 1\n  }\n}", 3, "\"points\" must be a whole number from 2 to 10000"},
        {"{\n\"offsets\": {\"frequency_multiplier\": NaN}}", 2, "unexpected character 'N'"},
        {"{\n\"offsets\": {\"frequency_multiplier\": 1e999}}", 2, "\"frequency_multiplier\" must be a number"},
        {"{\n\"offsets\": {\n\"level_limit_dbm\": \"10\"}}", 3, "\"level_limit_dbm\" must be a level"},
        // Each value within its bounds, but together unusable: named, not dropped silently.
        {"{\n\"offsets\": {\"frequency_offset_hz\": 999000000}}", 2, "no frequency lies within 0 to 999,999,999 Hz"},
        {"{\"offsets\":\n{\"level_limit_dbm\": -30}}", 2, "the level limit lies below the lowest level"},
        {"{\"sweep\": {\"spacing\":\n\"log\"}}", 2, "\"spacing\" must be \"linear\" or \"logarithmic\""},
        {"{\"list\": [\n[1e8, 0, 0.02],\n[1e8, 0]]}", 3, "a list row must be [frequency_hz, level_dbm, dwell_s]"},
        {"{\"presets\": [\n{\"slot\": 3, \"name\": \"a\"},\n{\"slot\": 3, \"name\": \"b\"}]}", 3, "two presets in slot 3"},
        {"{\"presets\": [\n{\"slot\": 0, \"name\": \"   \"}]}", 2, "a preset needs a \"name\""},
        {"{\"presets\": [{\"slot\": 0, \"name\": \"a\",\n\"frequency_hz\": 250000001}]}", 2, "\"frequency_hz\" must be"},
        {"[\n]", 1, "the file must hold one JSON object"},
        {"{\"a\": \"\n\"}", 1, "a control character inside a string"},
        {"", 1, "the text ends where a value should be"},
        {"{} {}", 1, "text after the end of the value"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        int line = 0;
        std::string why;
        EXPECT_FALSE(ProgramSettingsFile::From_Json(row.text, line, why));
        EXPECT_EQ(line, row.line);
        EXPECT_NE(why.find(row.why), std::string::npos) << why;
    }
    int line = 0;
    std::string why;
    // The input is 100 nested arrays. The exact message shows that the depth check fires while
    // parsing, before the check that the top value is an object.
    EXPECT_FALSE(ProgramSettingsFile::From_Json(std::string(100, '[') + std::string(100, ']'), line, why));
    EXPECT_EQ(why, "nested too deeply");
}

// The file is damaged by a value out of range, not by syntax. Load still reports it, returns
// defaults, stays storable, and renames the file to kestrane.json.bad- followed by the day given.
TEST(ProgramSettingsFile, AMalformedFileIsSetAsideOnceAndNothingIsLost) {
    TempFolder folder;
    ProgramSettingsFile file(folder.Path());
    const std::string bad = "{\n  \"channel_step_hz\": 0\n}\n";
    WriteBytes(file.Path(), bad);
    ProgramSettingsFile::Loaded loaded = file.Load("2026-12-13");
    ASSERT_TRUE(loaded.problem);
    // The message names the full path, the line and reason from From_Json, and the name of the
    // set-aside copy.
    EXPECT_EQ(*loaded.problem, "The file '" + file.Path().string() +
                                   "' is damaged (line 2: \"channel_step_hz\" must be a whole number from 1 to "
                                   "249000000). It has been set aside as 'kestrane.json.bad-2026-12-13'. The program "
                                   "goes on with defaults.");
    EXPECT_EQ(loaded.settings, GeneratorSettings{});
    EXPECT_TRUE(loaded.storable);
    EXPECT_EQ(ReadBytes(folder / "kestrane.json.bad-2026-12-13"), bad);
    EXPECT_FALSE(std::filesystem::exists(file.Path()));
    // Reported once: the next start finds no file and says nothing.
    EXPECT_FALSE(file.Load("2026-12-13").problem);

    // A second bad file the same day does not replace the first one set aside.
    WriteBytes(file.Path(), "{");
    // A second bad file on the same day gets a ".2" suffix, and the first copy is kept byte for
    // byte.
    loaded = file.Load("2026-12-13");
    ASSERT_TRUE(loaded.problem);
    EXPECT_NE(loaded.problem->find("set aside as 'kestrane.json.bad-2026-12-13.2'"), std::string::npos);
    EXPECT_EQ(ReadBytes(folder / "kestrane.json.bad-2026-12-13"), bad);
    EXPECT_EQ(ReadBytes(folder / "kestrane.json.bad-2026-12-13.2"), "{");

    // 100 MB is refused by its size, without reading it.
    {
        WriteBytes(file.Path(), "");
        // Extending an empty file makes a 100,000,000-byte file without writing data. This is well
        // over 16 MiB (16,777,216 bytes).
        std::filesystem::resize_file(file.Path(), 100'000'000);
    }
    loaded = file.Load("2026-12-14");
    ASSERT_TRUE(loaded.problem);
    EXPECT_NE(loaded.problem->find("(larger than 16 MiB)"), std::string::npos) << *loaded.problem;
    // The oversized file is still set aside whole, under the new day's name.
    EXPECT_EQ(std::filesystem::file_size(folder / "kestrane.json.bad-2026-12-14"), 100'000'000u);

    // What cannot be read is left where it is, and this run must not store over it.
    std::filesystem::create_directory(file.Path());
    // A directory at the path cannot be read as the file. It stays where it is, and storable false
    // tells the caller not to store this run.
    loaded = file.Load("2026-12-14");
    ASSERT_TRUE(loaded.problem);
    EXPECT_FALSE(loaded.storable);
    EXPECT_TRUE(std::filesystem::is_directory(file.Path()));
}

// Above the limit, Read_Whole_File returns TooLarge and leaves text as it was. A file of exactly
// kMaxListFileBytes is read in full, so the limit itself is allowed.
TEST(ProgramSettingsFile, ImportFilesAreRefusedBySizeBeforeReading) {
    TempFolder folder;
    const auto big = folder / "list.csv";
    WriteBytes(big, "");
    std::filesystem::resize_file(big, 100'000'000);
    std::string text = "untouched";
    EXPECT_EQ(Read_Whole_File(big.string(), text, generator::kMaxListFileBytes), FileRead::TooLarge);
    EXPECT_EQ(text, "untouched");
    std::filesystem::resize_file(big, generator::kMaxListFileBytes);
    EXPECT_EQ(Read_Whole_File(big.string(), text, generator::kMaxListFileBytes), FileRead::Read);
    EXPECT_EQ(text.size(), generator::kMaxListFileBytes);
}

TEST(ProgramSettingsFile, StoresFollowTheFolderRules) {
    TempFolder folder;
    ProgramSettingsFile file(folder.Path());
    WriteBytes(file.Path(), "{}");
    // No write bits: on Windows the read-only attribute.
    std::filesystem::permissions(file.Path(), std::filesystem::perms::owner_write | std::filesystem::perms::group_write |
                                                  std::filesystem::perms::others_write,
                                 std::filesystem::perm_options::remove);
    // Run unprivileged, Store must fail on a file without write bits rather than replace it
    // through the writable folder, and the file keeps "{}".
    test::RunUnprivileged([&] { EXPECT_FALSE(ProgramSettingsFile(folder.Path()).Store(Everything())); },
                          {folder.Path()});
    EXPECT_EQ(ReadBytes(file.Path()), "{}");

#ifndef _WIN32
    // A link is stored where it points (Windows stores never follow links).
    TempFolder linked;
    // The link points to a file that does not exist yet in another folder. Store must create it
    // there and keep the link itself a link.
    std::filesystem::create_symlink(folder / "elsewhere.json", linked / "kestrane.json");
    EXPECT_TRUE(ProgramSettingsFile(linked.Path()).Store(Everything()));
    EXPECT_TRUE(std::filesystem::is_symlink(linked / "kestrane.json"));
    EXPECT_EQ(ProgramSettingsFile(linked.Path()).Load("2026-12-13").settings, Everything());
#endif
}

TEST(ProgramSettingsFile, PresetsExportAndImport) {
    std::vector<Preset> presets;
    const GeneratorSettings s = Everything();
    presets.push_back(*s.presets.Slot(7));
    presets.push_back(*s.presets.Slot(0));
    int line = 0;
    std::string why;
    EXPECT_EQ(ProgramSettingsFile::Presets_From_Json(ProgramSettingsFile::Presets_To_Json(presets), line, why), presets);
    EXPECT_FALSE(ProgramSettingsFile::Presets_From_Json("{\"presets\": [\n{\"name\": \"x\", \"level_dbm\": 17.1}]}",
                                                        line, why));
    EXPECT_EQ(line, 2);
    EXPECT_NE(why.find("\"level_dbm\" must be a level from -20.0 to 17.0 dB"), std::string::npos) << why;
}

}  // namespace
}  // namespace kestrane
