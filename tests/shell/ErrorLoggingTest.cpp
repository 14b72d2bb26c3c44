/*
 * Exercises ErrorLogging against real folders. It checks how the log path is joined, the first
 * line with date and time followed by caller text ending in CRLF, and that each run replaces the
 * previous log. It also checks that a folder that is missing or cannot be written makes the logger
 * run without a file and leaves existing files untouched.
 */
#include "shell/ErrorLogging.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "tests/fakes/Unprivileged.h"

namespace kestrane {
namespace {

namespace fs = std::filesystem;

// Reads in binary so CRLF stays as written. A file that cannot be opened gives an empty string.
std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class LogFolder : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and test name keep concurrent runs and separate tests out of each other's
        // folders. A folder left from an earlier run is removed first.
        folder = fs::temp_directory_path() / ("kestrane-log-" + std::to_string(::getpid()) + "-" +
                                              ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder);
        fs::create_directories(folder);
    }
    void TearDown() override {
        // Write permission is restored first, because one test takes it away and remove_all cannot
        // delete entries without it.
        fs::permissions(folder, fs::perms::owner_all);
        fs::remove_all(folder);
    }
    fs::path folder;
};

TEST(LogFilePath, OneSeparatorBetweenFolderAndName) {
    // With "/" the result has one slash, not two. A trailing slash on the folder is not doubled.
    EXPECT_EQ(ErrorLogging("/").Log_File_Path("Tavrel.log"), "/Tavrel.log");
    EXPECT_EQ(ErrorLogging("/opt/kestrane").Log_File_Path("Tavrel.log"), "/opt/kestrane/Tavrel.log");
    EXPECT_EQ(ErrorLogging("/opt/kestrane/").Log_File_Path("Tavrel.log"), "/opt/kestrane/Tavrel.log");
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

    // The date has a two-digit day, a three-letter month and a two-digit year, followed by five
    // blanks and a 12-hour time with AM or PM. regex_match needs the whole file to be exactly
    // these two CRLF lines.
    std::regex expected(R"(Date = \d\d-[A-Za-z]{3}-\d\d     Time = \d\d:\d\d [AP]M\r\nConnected to Com:  3\r\n)");
    EXPECT_TRUE(std::regex_match(text, expected)) << text;
    EXPECT_EQ(ReadAll(path), text);
}

// The first logger ends at scope exit without Close_Log_File, and the second must still start a
// fresh file: exactly two '\n', the header line and "second run".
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

TEST_F(LogFolder, UnwritableFolderLeavesEverythingElseAlone) {
    const fs::path old = folder / "Tavrel.log";
    std::ofstream(old) << "old log\r\n";
    // The folder keeps read and search rights but loses write, so no entry in it can be created or
    // deleted. The logger runs unprivileged because root ignores these bits.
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

TEST_F(LogFolder, MissingFolderRunsWithoutLog) {
    // Open_Log_File must not create the missing folder.
    ErrorLogging log((folder / "missing").string());
    log.Open_Log_File(log.Log_File_Path("Tavrel.log"));
    log.Write_Log("nowhere");
    log.Close_Log_File();
    EXPECT_FALSE(fs::exists(folder / "missing"));
}

}  // namespace
}  // namespace kestrane
