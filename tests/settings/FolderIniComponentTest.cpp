// SPDX-License-Identifier: GPL-3.0-or-later
// The INI component against real files in a temporary folder: where values are found,
// how the file is replaced, what a failed store leaves behind, and that a store killed
// at any moment never leaves a damaged file.
#include "settings/FolderIniComponent.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <random>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "settings/SettingsLocation.h"
#include "tests/fakes/TempFolder.h"
#include "tests/fakes/Unprivileged.h"

namespace kestrane {
namespace {

using namespace std::string_literals;
using test::OtherEntries;
using test::ReadBytes;
using test::RunUnprivileged;
using test::TempFolder;
using test::WriteBytes;

constexpr const char* kName = "Kestrane.ini";

#ifndef _WIN32
struct stat StatOf(const std::filesystem::path& file) {
    struct stat info {};
    EXPECT_EQ(::stat(file.c_str(), &info), 0) << file;
    return info;
}
#endif

TEST(FolderIniComponent, GetFailsForEverythingThatIsNotAReadableValue) {
    TempFolder folder;
    FolderIniComponent ini(folder.Path());
    EXPECT_EQ(ini.Get_Value(kName, "LAST", "A"), std::nullopt) << "no file";
    WriteBytes(folder / kName, "[LAST]\nA= 1 \n");
    EXPECT_EQ(ini.Get_Value(kName, "last", "a"), "1");
    EXPECT_EQ(ini.Get_Value(kName, "LAST", "B"), std::nullopt);
    EXPECT_EQ(ini.Get_Value(kName, "CAL", "A"), std::nullopt);
    EXPECT_EQ(ini.Get_Value("../" + folder.Path().filename().string() + "/" + kName, "LAST", "A"), std::nullopt)
        << "only bare names";
    WriteBytes(folder / kName, "[LAST]\nA=1\n\0\n"s);
    EXPECT_EQ(ini.Get_Value(kName, "LAST", "A"), std::nullopt) << "NUL byte";
    EXPECT_FALSE(ini.Set_Value(kName, "LAST", "A", "2")) << "a damaged file is left alone";
    EXPECT_EQ(ReadBytes(folder / kName), "[LAST]\nA=1\n\0\n"s);

    std::filesystem::remove(folder / kName);
    std::filesystem::create_directory(folder / kName);
    EXPECT_EQ(ini.Get_Value(kName, "LAST", "A"), std::nullopt) << "a folder in the file's place";
    EXPECT_FALSE(ini.Set_Value(kName, "LAST", "A", "2"));
    EXPECT_TRUE(std::filesystem::is_directory(folder / kName));
}

#ifndef _WIN32
// Permission bits, hard and symbolic links, flock and umask are the POSIX file system's;
// the Windows rows are below.
TEST(FolderIniComponent, SetReplacesTheFileAndKeepsItsPermissions) {
    TempFolder folder;
    FolderIniComponent ini(folder.Path());
    const std::string before = "\xEF\xBB\xBF; factory file\r\n[CAL_FACTORS]\r\nFCL_A=0.0073\r\n\r\n[LAST]\r\nA=1\r\n";
    WriteBytes(folder / kName, before);
    ASSERT_EQ(::chmod((folder / kName).c_str(), 0640), 0);
    // A second name for the old file: it shows that the old file is never written to.
    std::filesystem::create_hard_link(folder / kName, folder / "old");

    ASSERT_TRUE(ini.Set_Value(kName, "LAST", "A", "2"));
    ASSERT_TRUE(ini.Set_Value(kName, "LAST", "B", "3"));
    ASSERT_TRUE(ini.Set_Value(kName, "PORTS", "COM1", "/dev/pts/4"));
    EXPECT_EQ(ReadBytes(folder / kName),
              "\xEF\xBB\xBF; factory file\r\n[CAL_FACTORS]\r\nFCL_A=0.0073\r\n\r\n[LAST]\r\nA=2\r\nB=3\r\n"
              "\r\n[PORTS]\r\nCOM1=/dev/pts/4\r\n");
    EXPECT_EQ(ReadBytes(folder / "old"), before) << "replaced by rename, not written in place";
    EXPECT_EQ(StatOf(folder / kName).st_mode & 07777, 0640u);
    EXPECT_EQ(OtherEntries(folder.Path(), kName), std::vector<std::string>{"old"});
}

TEST(FolderIniComponent, SetOfTheStoredTextWritesNothing) {
    TempFolder folder;
    FolderIniComponent ini(folder.Path());
    WriteBytes(folder / kName, "[LAST]\nA = 5\n");
    struct stat before = StatOf(folder / kName);
    ASSERT_TRUE(ini.Set_Value(kName, "last", "a", "5"));
    struct stat after = StatOf(folder / kName);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
}

TEST(FolderIniComponent, FirstSetCreatesTheFolderAndTheFile) {
    TempFolder folder;
    FolderIniComponent ini(folder / "config/deeper");
    EXPECT_EQ(ini.Get_Value(kName, "LAST", "A"), std::nullopt);
    ASSERT_TRUE(ini.Set_Value(kName, "LAST", "A", "1"));
    EXPECT_EQ(ReadBytes(folder / "config/deeper" / kName), "[LAST]\nA=1\n");
    // A new file gets the bits the umask allows, not the temporary file's 0600.
    mode_t mask = ::umask(0);
    ::umask(mask);
    EXPECT_EQ(StatOf(folder / "config/deeper" / kName).st_mode & 0777, 0666u & ~mask);
}

TEST(FolderIniComponent, SetThroughASymbolicLinkKeepsTheLink) {
    TempFolder folder;
    std::filesystem::create_directory(folder / "real");
    WriteBytes(folder / "real" / kName, "[LAST]\nA=1\n");
    std::filesystem::create_directory(folder / "config");
    std::filesystem::create_symlink(folder / "real" / kName, folder / "config" / kName);
    FolderIniComponent ini(folder / "config");
    ASSERT_TRUE(ini.Set_Value(kName, "LAST", "A", "2"));
    EXPECT_TRUE(std::filesystem::is_symlink(folder / "config" / kName));
    EXPECT_EQ(ReadBytes(folder / "real" / kName), "[LAST]\nA=2\n");
}

// What the user set up around the file decides where a store goes and whether it
// happens at all. Run as an unprivileged user, whom the permission bits bind, except
// where a row runs as the suite's own user (root in CI).
TEST(FolderIniComponent, StoreRespectsWhatTheUserSetUp) {
    namespace fs = std::filesystem;
    struct Row {
        const char* name;
        mode_t mode;               // of config/Kestrane.ini when it is a file
        const char* link;          // config/Kestrane.ini is a link to this, if set
        bool stored;
        const char* written;       // where the text lands (relative to the folder)
        mode_t writtenMode;        // 0: what the umask gives a new file
        bool asSuiteUser = false;  // stored by the suite's user rather than as nobody
    };
    const Row rows[] = {
        {"0600 file keeps 0600", 0600, nullptr, true, "config/Kestrane.ini", 0600},
        {"0640 file keeps 0640", 0640, nullptr, true, "config/Kestrane.ini", 0640},
        {"0444 file is not replaced", 0444, nullptr, false, "config/Kestrane.ini", 0444},
        {"0444 file is not replaced by root either", 0444, nullptr, false, "config/Kestrane.ini", 0444, true},
        {"dangling link: its target is created", 0, "../real/Kestrane.ini", true, "real/Kestrane.ini", 0},
        {"dangling link through a second link", 0, "../real/second", true, "real/Kestrane.ini", 0},
        {"dangling link into a missing folder", 0, "../missing/Kestrane.ini", false, nullptr, 0},
        {"a loop of links", 0, "Kestrane.ini", false, nullptr, 0},
    };
    mode_t mask = ::umask(0);
    ::umask(mask);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TempFolder folder;
        fs::create_directory(folder / "config");
        fs::create_directory(folder / "real");
        fs::create_symlink("Kestrane.ini", folder / "real/second");
        const fs::path file = folder / "config" / kName;
        if (row.link) {
            fs::create_symlink(row.link, file);
        } else {
            WriteBytes(file, "[LAST]\nA=1\n");
            ASSERT_EQ(::chmod(file.c_str(), row.mode), 0);
        }
        const auto store = [&] {
            FolderIniComponent ini(folder / "config");
            EXPECT_EQ(ini.Set_Value(kName, "LAST", "A", "2"), row.stored);
        };
        if (row.asSuiteUser) {
            store();
        } else {
            RunUnprivileged(store, {folder.Path()});
        }
        if (row.link) {
            EXPECT_TRUE(fs::is_symlink(file)) << "the link stays a link";
        }
        if (row.written) {
            EXPECT_EQ(ReadBytes(folder / row.written), row.stored ? "[LAST]\nA=2\n" : "[LAST]\nA=1\n");
            EXPECT_EQ(StatOf(folder / row.written).st_mode & 07777, row.writtenMode ? row.writtenMode : 0666 & ~mask);
        }
        if (!row.written) {
            EXPECT_FALSE(fs::exists(folder / "real" / kName));
        }
        EXPECT_EQ(OtherEntries(folder / "config", kName), std::vector<std::string>{});
        EXPECT_EQ(OtherEntries(folder / "real", kName), std::vector<std::string>{"second"});
    }
}

// Several values in one replacement: the same bytes as storing them one by one, and
// nothing at all when one of them cannot be stored.
TEST(FolderIniComponent, SetValuesStoresAllOrNothing) {
    TempFolder folder;
    FolderIniComponent ini(folder.Path());
    const std::string before = "; top\r\n[LAST]\r\nA=1\r\n\r\n[CAL_FACTORS]\r\nFCL_A=0.0073\r\n";
    WriteBytes(folder / kName, before);
    std::filesystem::create_hard_link(folder / kName, folder / "old");

    EXPECT_FALSE(ini.Set_Values(kName, "LAST", {{"A", "2"}, {"B", "3"}, {"C", "4\n[X]"}}));
    EXPECT_EQ(ReadBytes(folder / kName), before);
    EXPECT_EQ(StatOf(folder / kName).st_nlink, 2u) << "not replaced";

    ASSERT_TRUE(ini.Set_Values(kName, "LAST", {{"A", "2"}, {"B", "3"}, {"a", "5"}}));
    EXPECT_EQ(ReadBytes(folder / kName), "; top\r\n[LAST]\r\nA=5\r\nB=3\r\n\r\n[CAL_FACTORS]\r\nFCL_A=0.0073\r\n");
    EXPECT_EQ(ReadBytes(folder / "old"), before);
    EXPECT_EQ(ini.Get_Value(kName, "LAST", "B"), "3") << "a look-up after a store sees it";
}

// Temporary files that no running store holds are removed; one that a store holds, and
// files that only look alike, stay.
TEST(FolderIniComponent, RemovesOnlyUnheldTemporaryFilesOfItsOwnPattern) {
    TempFolder folder;
    WriteBytes(folder / kName, "[LAST]\nA=1\n");
    struct Row {
        const char* name;
        bool held;
        bool removed;
    };
    const Row rows[] = {
        {".Kestrane.ini.0123abcd.tmp", false, true},
        {".Kestrane.ini.deadbeef.tmp", true, false},
        {".Kestrane.ini.0123ABCD.tmp", false, false},
        {".Kestrane.ini.0123abc.tmp", false, false},
        {".Other.ini.0123abcd.tmp", false, false},
        {"Kestrane.ini.0123abcd.tmp", false, false},
        {".Kestrane.ini.0123abcd.tmp.bak", false, false},
    };
    std::vector<int> locks;
    for (const Row& row : rows) {
        WriteBytes(folder / row.name, "[LAST]\nA=");
        if (row.held) {
            int fd = ::open((folder / row.name).c_str(), O_RDONLY);
            ASSERT_EQ(::flock(fd, LOCK_EX), 0);
            locks.push_back(fd);
        }
    }
    // A link of the pattern is a name of its own, never followed.
    std::filesystem::create_symlink(kName, folder / ".Kestrane.ini.00000000.tmp");

    FolderIniComponent(folder.Path()).Remove_Stale_Temporary_Files(kName);
    for (const Row& row : rows) EXPECT_EQ(std::filesystem::exists(folder / row.name), !row.removed) << row.name;
    EXPECT_TRUE(std::filesystem::is_symlink(folder / ".Kestrane.ini.00000000.tmp"));
    EXPECT_EQ(ReadBytes(folder / kName), "[LAST]\nA=1\n");
    for (int fd : locks) ::close(fd);
}

#endif

// Look-ups are answered from the file as it is now: a file changed or removed by
// someone else is seen as it is.
TEST(FolderIniComponent, GetSeesTheFileAsItIsNow) {
    TempFolder folder;
    FolderIniComponent ini(folder.Path());
    WriteBytes(folder / kName, "[LAST]\nA=1\n");
    EXPECT_EQ(ini.Get_Value(kName, "LAST", "A"), "1");
    EXPECT_EQ(ini.Get_Value(kName, "LAST", "A"), "1");
    WriteBytes(folder / kName, "[LAST]\nA=22\nB=3\n");
    EXPECT_EQ(ini.Get_Value(kName, "LAST", "A"), "22");
    EXPECT_EQ(ini.Get_Value(kName, "LAST", "B"), "3");
    std::filesystem::remove(folder / kName);
    EXPECT_EQ(ini.Get_Value(kName, "LAST", "A"), std::nullopt);
}

TEST(FolderIniComponent, SetRefusesLineBreaksAndLeavesTheFile) {
    TempFolder folder;
    FolderIniComponent ini(folder.Path());
    WriteBytes(folder / kName, "[LAST]\nA=1\n");
    EXPECT_FALSE(ini.Set_Value(kName, "LAST", "A", "2\n[EVIL]\nB=3"));
    EXPECT_FALSE(ini.Set_Value(kName, "LAST", "A\r\nB", "2"));
    EXPECT_FALSE(ini.Set_Value("sub/" + std::string(kName), "LAST", "A", "2"));
    EXPECT_EQ(ReadBytes(folder / kName), "[LAST]\nA=1\n");
}

#ifndef _WIN32
TEST(FolderIniComponent, FailedWriteLeavesTheFileAndNoTemporaryFile) {
    // A file-size limit makes writing the temporary file fail (EFBIG) even for root;
    // the store runs in a child so the limit stays there.
    TempFolder folder;
    const std::string before = "[CAL_FACTORS]\nFCL_A=0.0073\n[LAST]\nA=1\n";
    WriteBytes(folder / kName, before);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit {16, 16};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        FolderIniComponent ini(folder.Path());
        std::_Exit(ini.Set_Value(kName, "LAST", "A", "2") ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the store reported success";
    EXPECT_EQ(ReadBytes(folder / kName), before);
    EXPECT_EQ(OtherEntries(folder.Path(), kName), std::vector<std::string>{});
}

TEST(FolderIniComponent, ReadOnlyFolderOrFileChangesNothing) {
    TempFolder folder;
    WriteBytes(folder / kName, "[LAST]\nA=1\n");
    RunUnprivileged(
        [&] {
            FolderIniComponent ini(folder.Path());
            ASSERT_EQ(::chmod(folder.Path().c_str(), 0555), 0);
            EXPECT_FALSE(ini.Set_Value(kName, "LAST", "A", "2"));
            EXPECT_EQ(ReadBytes(folder / kName), "[LAST]\nA=1\n");
            ASSERT_EQ(::chmod(folder.Path().c_str(), 0755), 0);

            // A file that cannot be read is never replaced, even in a writable folder.
            ASSERT_EQ(::chmod((folder / kName).c_str(), 0200), 0);
            EXPECT_EQ(ini.Get_Value(kName, "LAST", "A"), std::nullopt);
            EXPECT_FALSE(ini.Set_Value(kName, "LAST", "A", "2"));
            ASSERT_EQ(::chmod((folder / kName).c_str(), 0600), 0);
            EXPECT_EQ(ReadBytes(folder / kName), "[LAST]\nA=1\n");
            EXPECT_EQ(OtherEntries(folder.Path(), kName), std::vector<std::string>{});
        },
        {folder.Path()});
}

// A writer killed at random moments while it stores two values together in a loop: the
// file must always read completely, with the factory lines byte for byte as they were
// and both values from the same store. A killed store's temporary file never has wider
// permission bits than the file, and the next start removes it.
TEST(FolderIniComponent, KilledWriterNeverLeavesADamagedFile) {
    TempFolder folder;
    const std::string head = "; factory calibration\r\n[CAL_FACTORS]\r\nFCL_A=0.0081\r\nFCL_B=0.1\r\n\r\n";
    const std::string tail = "\r\n[PORTS]\r\nCOM1=/dev/ttyUSB0\r\n";
    WriteBytes(folder / kName, head + "[LAST]\r\nLAST_FREQUENCY=1000000\r\nLAST_LEVEL=0.5\r\n" + tail);
    ASSERT_EQ(::chmod((folder / kName).c_str(), 0600), 0);

    std::mt19937 random(7);
    int killedWithTemporaryFile = 0;
    for (int round = 0; round < 300; ++round) {
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            FolderIniComponent ini(folder.Path());
            for (long i = round;; i += 300) {
                ini.Set_Values(kName, "LAST",
                               {{"LAST_FREQUENCY", std::to_string(1000000 + i)}, {"LAST_LEVEL", std::to_string(i) + ".5"}});
            }
        }
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 4000));
        ::kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);

        std::string text = ReadBytes(folder / kName).value_or("");
        ASSERT_TRUE(text.starts_with(head)) << "round " << round << ":\n" << text;
        ASSERT_TRUE(text.ends_with(tail)) << "round " << round << ":\n" << text;
        FolderIniComponent ini(folder.Path());
        std::optional<std::string> frequency = ini.Get_Value(kName, "LAST", "LAST_FREQUENCY");
        ASSERT_NE(frequency, std::nullopt) << "round " << round;
        ASSERT_EQ(ini.Get_Value(kName, "LAST", "LAST_LEVEL"), std::to_string(std::stol(*frequency) - 1000000) + ".5")
            << "round " << round << ": both values from one store";
        ASSERT_EQ(ini.Get_Value(kName, "CAL_FACTORS", "FCL_B"), "0.1");
        ASSERT_EQ(StatOf(folder / kName).st_mode & 07777, 0600u);

        // A kill between creating and renaming the temporary file leaves it behind; the
        // next start takes it away.
        for (const std::string& name : OtherEntries(folder.Path(), kName)) {
            ++killedWithTemporaryFile;
            ASSERT_EQ(StatOf(folder / name).st_mode & 077, 0u) << name << " readable by others";
        }
        ini.Remove_Stale_Temporary_Files(kName);
        ASSERT_EQ(OtherEntries(folder.Path(), kName), std::vector<std::string>{}) << "round " << round;
    }
    std::cout << "[          ] rounds killed with a temporary file present: " << killedWithTemporaryFile << "\n";
}

TEST(SettingsLocation, IsTheUsersConfigurationFolder) {
    const char* oldConfig = std::getenv("XDG_CONFIG_HOME");
    const char* oldHome = std::getenv("HOME");
    std::string savedConfig = oldConfig ? oldConfig : "", savedHome = oldHome ? oldHome : "";

    ::setenv("XDG_CONFIG_HOME", "/tmp/kestrane-xdg/config", 1);
    EXPECT_EQ(Settings_Folder(), std::filesystem::path("/tmp/kestrane-xdg/config"));
    ::unsetenv("XDG_CONFIG_HOME");
    ::setenv("HOME", "/tmp/kestrane-home", 1);
    EXPECT_EQ(Settings_Folder(), std::filesystem::path("/tmp/kestrane-home/.config"));

    if (oldConfig) ::setenv("XDG_CONFIG_HOME", savedConfig.c_str(), 1);
    if (oldHome) ::setenv("HOME", savedHome.c_str(), 1);
    else ::unsetenv("HOME");
}

#else

// The Windows rows: the whole file replaced in one step, every other byte kept; the
// read-only attribute binding; a temporary file held by a running store left alone; and
// folders deeper than MAX_PATH.
TEST(FolderIniComponent, SetReplacesTheFileAndKeepsEveryOtherByte) {
    TempFolder folder;
    FolderIniComponent ini(folder.Path());
    WriteBytes(folder / kName, "\xEF\xBB\xBF; factory file\r\n[CAL_FACTORS]\r\nFCL_A=0.0073\r\n\r\n[LAST]\r\nA=1\r\n");
    ASSERT_TRUE(ini.Set_Values(kName, "LAST", {{"A", "2"}, {"B", "3"}}));
    EXPECT_EQ(ReadBytes(folder / kName),
              "\xEF\xBB\xBF; factory file\r\n[CAL_FACTORS]\r\nFCL_A=0.0073\r\n\r\n[LAST]\r\nA=2\r\nB=3\r\n");
    EXPECT_EQ(OtherEntries(folder.Path(), kName), std::vector<std::string>{}) << "no temporary file left";
    EXPECT_FALSE(ini.Set_Values(kName, "LAST", {{"A", "4"}, {"C", "5\n[X]"}}));
    EXPECT_EQ(ini.Get_Value(kName, "LAST", "A"), "2") << "all or nothing";
}

TEST(FolderIniComponent, ReadOnlyAttributeIsRespected) {
    TempFolder folder;
    FolderIniComponent ini(folder.Path());
    WriteBytes(folder / kName, "[LAST]\r\nA=1\r\n");
    std::filesystem::permissions(folder / kName, std::filesystem::perms::owner_write |
                                 std::filesystem::perms::group_write | std::filesystem::perms::others_write,
                                 std::filesystem::perm_options::remove);
    ASSERT_NE(::GetFileAttributesW((folder / kName).c_str()) & FILE_ATTRIBUTE_READONLY, 0u);
    EXPECT_FALSE(ini.Set_Value(kName, "LAST", "A", "2"));
    EXPECT_FALSE(ini.Store_Text(kName, "[LAST]\r\nA=2\r\n"));
    EXPECT_EQ(ReadBytes(folder / kName), "[LAST]\r\nA=1\r\n");
    EXPECT_EQ(OtherEntries(folder.Path(), kName), std::vector<std::string>{});
}

TEST(FolderIniComponent, RemovesOnlyUnheldTemporaryFilesOfItsOwnPattern) {
    TempFolder folder;
    WriteBytes(folder / kName, "[LAST]\nA=1\n");
    struct Row {
        const char* name;
        bool held;
        bool removed;
    };
    const Row rows[] = {
        {".Kestrane.ini.0123abcd.tmp", false, true},
        {".Kestrane.ini.deadbeef.tmp", true, false},
        {".Kestrane.ini.0123abc.tmp", false, false},
        {".Other.ini.0123abcd.tmp", false, false},
        {"Kestrane.ini.0123abcd.tmp", false, false},
    };
    std::vector<HANDLE> held;
    for (const Row& row : rows) {
        WriteBytes(folder / row.name, "[LAST]\nA=");
        // A running store holds its temporary file open without sharing.
        if (row.held)
            held.push_back(::CreateFileW((folder / row.name).c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                         FILE_ATTRIBUTE_NORMAL, nullptr));
    }
    FolderIniComponent(folder.Path()).Remove_Stale_Temporary_Files(kName);
    for (const Row& row : rows) EXPECT_EQ(std::filesystem::exists(folder / row.name), !row.removed) << row.name;
    EXPECT_EQ(ReadBytes(folder / kName), "[LAST]\nA=1\n");
    for (HANDLE h : held) ::CloseHandle(h);
}

TEST(FolderIniComponent, AFolderDeeperThanMaxPathWorks) {
    TempFolder folder;
    const std::filesystem::path deep = test::DeepPath(folder.Path());
    FolderIniComponent ini(deep);
    ASSERT_TRUE(ini.Set_Value(kName, "LAST", "A", "1"));
    EXPECT_EQ(ini.Get_Value(kName, "LAST", "A"), "1");
    ASSERT_TRUE(ini.Set_Value(kName, "LAST", "A", "2"));
    EXPECT_EQ(ini.Read_Text(kName), "[LAST]\nA=2\n");
    test::RemoveDeepPath(folder.Path(), deep);
}

TEST(SettingsLocation, IsTheUsersApplicationDataFolderThenTheWindowsFolder) {
    const wchar_t* appData = ::_wgetenv(L"APPDATA");
    ASSERT_NE(appData, nullptr);
    EXPECT_EQ(Settings_Folder(), std::filesystem::path(appData) / "Kestrane");
    wchar_t windows[MAX_PATH] = L"";
    ASSERT_GT(::GetWindowsDirectoryW(windows, MAX_PATH), 0u);
    EXPECT_EQ(Windows_Folder(), std::filesystem::path(windows));
    EXPECT_EQ(Folders_Shown("C:\\Users\\u\\AppData\\Roaming\\Kestrane", "C:\\windows"),
              "C:\\Users\\u\\AppData\\Roaming\\Kestrane' or the 'C:\\windows");
}
#endif

}  // namespace
}  // namespace kestrane
