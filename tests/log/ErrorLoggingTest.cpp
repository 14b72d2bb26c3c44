// SPDX-License-Identifier: GPL-3.0-or-later
#include "log/ErrorLogging.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <clocale>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <optional>
#include <regex>
#include <sstream>

#include "tests/fakes/TempFolder.h"
#include "tests/fakes/Unprivileged.h"

namespace kestrane {
namespace {

namespace fs = std::filesystem;

std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class LogFolder : public ::testing::Test {
protected:
    void SetUp() override {
        folder = test::MakeTempFolder("kestrane-log-");
    }
    void TearDown() override {
        fs::permissions(folder, fs::perms::owner_all);
        fs::remove_all(folder);
    }
    fs::path folder;
};

TEST(LogFilePath, OneSeparatorBetweenFolderAndName) {
#ifdef _WIN32
    EXPECT_EQ(ErrorLogging("C:\\").Log_File_Path("Tavrel.log"), "C:\\Tavrel.log");
    EXPECT_EQ(ErrorLogging("C:\\Kestrane").Log_File_Path("Tavrel.log"), "C:\\Kestrane\\Tavrel.log");
    EXPECT_EQ(ErrorLogging("C:\\Kestrane\\").Log_File_Path("Tavrel.log"), "C:\\Kestrane\\Tavrel.log");
#else
    EXPECT_EQ(ErrorLogging("/").Log_File_Path("Tavrel.log"), "/Tavrel.log");
    EXPECT_EQ(ErrorLogging("/opt/kestrane").Log_File_Path("Tavrel.log"), "/opt/kestrane/Tavrel.log");
    EXPECT_EQ(ErrorLogging("/opt/kestrane/").Log_File_Path("Tavrel.log"), "/opt/kestrane/Tavrel.log");
#endif
}

TEST_F(LogFolder, FirstLineThenCallerTextWithCrLf) {
    ErrorLogging log(folder.string());
    const std::string path = log.Log_File_Path("Tavrel.log");
    log.Open_Log_File(path);
    log.Write_Log("Connected to Com:  3");
    // Every line is in the file as soon as it is written, before the log is closed.
    std::string text = ReadAll(path);
    log.Close_Log_File();
    log.Write_Log("after close");  // ignored

    std::regex expected(R"(Date = \d\d-[A-Za-z]{3}-\d\d     Time = \d\d:\d\d [AP]M\r\nConnected to Com:  3\r\n)");
    EXPECT_TRUE(std::regex_match(text, expected)) << text;
    EXPECT_EQ(ReadAll(path), text);
}

#ifndef _WIN32
// Locales by name are the C library's on Linux; Windows names its own.
TEST(MediumTime, TwelveHoursWithDesignatorOr24HoursWhereTheLocaleHasNone) {
    struct Row {
        const char* locale;
        int hour;
        int minute;
        const char* text;
    };
    const Row rows[] = {
        {"C", 17, 34, "05:34 PM"},       {"C", 0, 5, "12:05 AM"},        {"C", 12, 0, "12:00 PM"},
        {"de_DE.UTF-8", 15, 20, "15:20"}, {"de_DE.UTF-8", 3, 20, "03:20"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.locale) + " " + row.text);
        locale_t locale = ::newlocale(LC_TIME_MASK, row.locale, nullptr);
        if (locale == nullptr) {
            ADD_FAILURE() << row.locale << " is not installed (scripts/setup --test generates it)";
            continue;
        }
        const locale_t previous = ::uselocale(locale);
        std::tm time{};
        time.tm_hour = row.hour;
        time.tm_min = row.minute;
        EXPECT_EQ(Medium_Time_Text(time), row.text);
        ::uselocale(previous);
        ::freelocale(locale);
    }
}

#endif

TEST_F(LogFolder, EachRunReplacesThePreviousLog) {
    const std::string path = (folder / "Tavrel.log").string();
    {
        ErrorLogging first(folder.string());
        first.Open_Log_File(path);
        first.Write_Log("first run");
    }
    ErrorLogging second(folder.string());
    second.Open_Log_File(path);
    second.Write_Log("second run");
    second.Close_Log_File();

    std::string text = ReadAll(path);
    EXPECT_EQ(text.find("first run"), std::string::npos);
    EXPECT_NE(text.find("second run\r\n"), std::string::npos);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2);
}

#ifndef _WIN32
// Permission bits, links, FIFOs and sticky folders are the POSIX file system's.
TEST_F(LogFolder, UnwritableFolderLeavesEverythingElseAlone) {
    const fs::path old = folder / "Tavrel.log";
    std::ofstream(old) << "old log\r\n";
    fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::others_read |
                                fs::perms::others_exec);

    test::RunUnprivileged([&] {
        ErrorLogging log(folder.string());
        log.Open_Log_File(old.string());  // cannot delete or create: runs without a log
        log.Write_Log("not written");
        log.Close_Log_File();
    });

    EXPECT_EQ(ReadAll(old), "old log\r\n");
}

// Whatever stands at the log's path, the new log is a file of its own: a link is never
// followed, so the file it points to stays as it was. In a shared folder (sticky, open
// to all) a link planted by another user cannot be removed either: then no log.
TEST_F(LogFolder, NeverWritesThroughWhatStandsAtThePath) {
    struct Row {
        const char* name;
        std::function<void(const fs::path& log, const fs::path& other)> place;
        bool shared;                  // planted by the test's own user in a sticky folder
        std::optional<bool> logged;   // a new log is written (no value: depends on who runs)
    };
    auto link = [](const fs::path& log, const fs::path& other) { fs::create_symlink(other, log); };
    const Row rows[] = {
        {"link to another file", link, false, true},
        {"dangling link", [](const fs::path& log, const fs::path&) { fs::create_symlink("missing", log); }, false,
         true},
        {"hard link to another file",
         [](const fs::path& log, const fs::path& other) { fs::create_hard_link(other, log); }, false, true},
        {"FIFO", [](const fs::path& log, const fs::path&) { ASSERT_EQ(::mkfifo(log.c_str(), 0644), 0); }, false,
         true},
        {"folder", [](const fs::path& log, const fs::path&) { fs::create_directory(log); }, false, false},
        // Run as root, the link belongs to another user than the run that meets it.
        {"another user's link in a shared folder", link, true, std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        fs::remove_all(folder);
        fs::create_directories(folder);
        const fs::path log = folder / "Tavrel.log", other = folder / "theirs.txt";
        std::ofstream(other) << "someone else's file\n";
        fs::permissions(other, fs::perms::all & ~(fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec));
        row.place(log, other);
        if (row.shared) fs::permissions(folder, fs::perms::all | fs::perms::sticky_bit);

        test::RunUnprivileged(
            [&] {
                ErrorLogging logging(folder.string());
                logging.Open_Log_File(log.string());
                logging.Write_Log("Normal Termination");
                logging.Close_Log_File();
            },
            row.shared ? std::initializer_list<fs::path>{} : std::initializer_list<fs::path>{folder});

        EXPECT_EQ(ReadAll(other), "someone else's file\n");
        EXPECT_FALSE(fs::exists(folder / "missing"));
        if (row.logged) {
            EXPECT_EQ(fs::is_regular_file(fs::symlink_status(log)), *row.logged);
            if (*row.logged) {
                EXPECT_NE(ReadAll(log).find("\r\nNormal Termination\r\n"), std::string::npos);
            }
        }
    }
}

#endif

// A second copy started while the first one runs finds the log held and runs without
// one: the first copy's log ends complete.
TEST_F(LogFolder, ASecondCopyLeavesTheFirstCopysLogAlone) {
    const std::string path = (folder / "Tavrel.log").string();
    ErrorLogging first(folder.string());
    first.Open_Log_File(path);
    first.Write_Log("Connected to Com:  1");

    ErrorLogging second(folder.string());
    second.Open_Log_File(path);
    second.Write_Log("Main():Did not find hardware on any port or address");
    second.Close_Log_File();

    first.Write_Log("Normal Termination");
    first.Close_Log_File();
    std::regex expected(R"(Date = [^\r]*\r\nConnected to Com:  1\r\nNormal Termination\r\n)");
    EXPECT_TRUE(std::regex_match(ReadAll(path), expected)) << ReadAll(path);

    // Once the first copy has ended, the next run replaces its log as usual.
    ErrorLogging third(folder.string());
    third.Open_Log_File(path);
    third.Close_Log_File();
    EXPECT_EQ(ReadAll(path).find("Connected"), std::string::npos);
}

#ifdef _WIN32
// A copy run from where it was unpacked keeps its log beside itself; an installed one
// whose folder the user cannot write puts it into %LOCALAPPDATA%\Kestrane.
TEST_F(LogFolder, LogGoesBesideTheProgramOrIntoLocalAppData) {
    const fs::path program = folder / "program", local = folder / "local";
    fs::create_directories(program);
    // A folder the user cannot create files in: here, one that is a file.
    const fs::path unwritable = folder / "not-a-folder";
    std::ofstream(unwritable) << "x";
    struct Row {
        const char* name;
        fs::path programFolder;
        std::string localAppData;
        std::string expected;
    };
    const Row rows[] = {
        {"writable program folder", program, local.string(), program.string()},
        {"unwritable program folder", unwritable, local.string(), (local / "Kestrane").string()},
        {"no LOCALAPPDATA", unwritable, "", unwritable.string()},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string chosen = Log_Folder(row.programFolder.string(), row.localAppData);
        EXPECT_EQ(chosen, row.expected);
        if (chosen == row.programFolder.string()) continue;
        ErrorLogging log(chosen);
        log.Open_Log_File(log.Log_File_Path("Tavrel.log"));
        log.Write_Log("Normal Termination");
        log.Close_Log_File();
        EXPECT_NE(ReadAll(fs::path(chosen) / "Tavrel.log").find("Normal Termination"), std::string::npos);
    }
    EXPECT_EQ(fs::directory_iterator(program), fs::directory_iterator()) << "the probe file is gone";
}

// A log deeper than MAX_PATH (260 characters) is written like any other.
TEST_F(LogFolder, APathLongerThanMaxPathIsLogged) {
    const fs::path deep = test::DeepPath(folder);
    fs::create_directories(test::LongName(deep));
    ErrorLogging log(deep.string());
    log.Open_Log_File(log.Log_File_Path("Tavrel.log"));
    log.Write_Log("Normal Termination");
    log.Close_Log_File();
    EXPECT_NE(ReadAll(test::LongName(deep / "Tavrel.log")).find("\r\nNormal Termination\r\n"), std::string::npos);
    test::RemoveDeepPath(folder, deep);
}
#else
// A portable copy keeps its log beside itself; an installed one, whose folder the user
// cannot write, puts it into the user's state folder.
TEST_F(LogFolder, LogGoesBesideTheProgramOrIntoTheStateFolder) {
    const fs::path program = folder / "program", readOnly = folder / "installed";
    fs::create_directories(program);
    fs::create_directories(readOnly);
    fs::create_directories(folder / "home");
    fs::permissions(readOnly, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::others_read |
                                  fs::perms::others_exec);
    const std::string state = (folder / "state").string(), home = (folder / "home").string();
    struct Row {
        const char* name;
        fs::path programFolder;
        const char* stateHome;
        const char* home;
        std::string expected;
    };
    const Row rows[] = {
        {"writable program folder", program, state.c_str(), home.c_str(), program.string()},
        {"read-only program folder", readOnly, state.c_str(), home.c_str(), state + "/kestrane"},
        {"no XDG_STATE_HOME", readOnly, nullptr, home.c_str(), home + "/.local/state/kestrane"},
        {"relative XDG_STATE_HOME is ignored", readOnly, "state", home.c_str(), home + "/.local/state/kestrane"},
        {"nowhere to go", readOnly, nullptr, nullptr, readOnly.string()},
    };
    test::RunUnprivileged(
        [&] {
            for (const Row& row : rows) {
                SCOPED_TRACE(row.name);
                const std::string chosen = Log_Folder(row.programFolder.string(), row.stateHome, row.home);
                EXPECT_EQ(chosen, row.expected);
                if (chosen == row.programFolder.string()) continue;
                EXPECT_EQ(fs::status(chosen).permissions(), fs::perms::owner_all) << "made for the user alone";
                ErrorLogging log(chosen);
                log.Open_Log_File(log.Log_File_Path("Tavrel.log"));
                log.Write_Log("Normal Termination");
                log.Close_Log_File();
                EXPECT_NE(ReadAll(fs::path(chosen) / "Tavrel.log").find("Normal Termination"), std::string::npos);
            }
        },
        {folder});
    EXPECT_TRUE(fs::is_empty(readOnly));
}

#endif

TEST_F(LogFolder, MissingFolderRunsWithoutLog) {
    ErrorLogging log((folder / "missing").string());
    log.Open_Log_File(log.Log_File_Path("Tavrel.log"));
    log.Write_Log("nowhere");
    log.Close_Log_File();
    EXPECT_FALSE(fs::exists(folder / "missing"));
}

}  // namespace
}  // namespace kestrane
