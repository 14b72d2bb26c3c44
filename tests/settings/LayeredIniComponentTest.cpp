// SPDX-License-Identifier: GPL-3.0-or-later
// The settings file found in the user's folder first, then in the shared one (on Windows
// %APPDATA%\Kestrane, then the Windows folder), against real files.
#include "settings/LayeredIniComponent.h"

#include <gtest/gtest.h>

#include <optional>

#ifdef _WIN32
#include <windows.h>
#endif

#include "settings/FolderIniComponent.h"
#include "tests/fakes/TempFolder.h"
#include "tests/fakes/Unprivileged.h"

namespace kestrane {
namespace {

namespace fs = std::filesystem;
using test::ReadBytes;
using test::TempFolder;
using test::WriteBytes;

constexpr const char* kName = "Kestrane.ini";

// The shared folder as the test leaves it for the store.
enum class Shared {
    Missing,       // no file there
    Writable,      // a file in a folder the user may write
    Unwritable,    // a file in a folder the user may not write
    ReadOnlyFile,  // a file marked read-only (no write bits, the read-only attribute)
};

#ifdef _WIN32
// Under Wine, which runs as root here and keeps no access control, a file that another
// program holds open without delete sharing stands for a folder the user may not write:
// the replacement is refused in the same way.
class Unwritable {
public:
    explicit Unwritable(const fs::path& folder)
        : held_(::CreateFileW((folder / kName).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr)) {
        EXPECT_NE(held_, INVALID_HANDLE_VALUE);
    }
    ~Unwritable() { ::CloseHandle(held_); }

private:
    HANDLE held_;
};
#else
// The folder without write permission; the store runs as a user other than root.
class Unwritable {
public:
    explicit Unwritable(const fs::path& folder) {
        fs::permissions(folder, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                        fs::perm_options::remove);
    }
};
#endif

TEST(LayeredIniComponent, ReadsTheFirstFileFoundAndStoresWhereItCameFrom) {
    const std::string userText = "[LAST]\r\nLAST_FREQUENCY=3000000\r\n";
    const std::string sharedText = "[CAL_FACTORS]\r\nFCL_A=0.0073\r\n\r\n[LAST]\r\nLAST_FREQUENCY=4000000\r\n";
    const std::string sharedStored = "[CAL_FACTORS]\r\nFCL_A=0.0073\r\n\r\n[LAST]\r\nLAST_FREQUENCY=5000000\r\n";
    struct Row {
        const char* name;
        bool userFile;
        Shared shared;
        std::optional<std::string> read;       // LAST_FREQUENCY read before the store
        bool stored;                           // the store of 5000000 succeeds
        std::optional<std::string> userAfter;  // the user's file afterwards
        std::optional<std::string> sharedAfter;
        std::optional<std::string> readAfter;  // what the next run reads
    };
    const Row rows[] = {
        {"user's file present", true, Shared::Writable, "3000000", true, "[LAST]\r\nLAST_FREQUENCY=5000000\r\n",
         sharedText, "5000000"},
        {"shared folder only", false, Shared::Writable, "4000000", true, std::nullopt, sharedStored, "5000000"},
        // The whole file moves to the user's folder, calibration included.
        {"shared folder not writable", false, Shared::Unwritable, "4000000", true, sharedStored, sharedText,
         "5000000"},
        // Read-only by the owner's wish: left as it is, and nothing goes elsewhere.
        {"shared file read-only", false, Shared::ReadOnlyFile, "4000000", false, std::nullopt, sharedText,
         "4000000"},
        {"neither", false, Shared::Missing, std::nullopt, true, "[LAST]\nLAST_FREQUENCY=5000000\n", std::nullopt,
         "5000000"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TempFolder folder;
        const fs::path user = folder / "user", shared = folder / "shared";
        fs::create_directories(shared);
        if (row.userFile) {
            fs::create_directories(user);
            WriteBytes(user / kName, userText);
        }
        if (row.shared != Shared::Missing) WriteBytes(shared / kName, sharedText);
        if (row.shared == Shared::ReadOnlyFile)
            fs::permissions(shared / kName, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                            fs::perm_options::remove);
        test::RunUnprivileged(
            [&] {
                FolderIniComponent userFiles(user), sharedFiles(shared);
                LayeredIniComponent ini(userFiles, sharedFiles);
                EXPECT_EQ(ini.Get_Value(kName, "LAST", "LAST_FREQUENCY"), row.read);
                {
                    std::optional<Unwritable> unwritable;
                    if (row.shared == Shared::Unwritable) unwritable.emplace(shared);
                    EXPECT_EQ(ini.Set_Values(kName, "LAST", {{"LAST_FREQUENCY", "5000000"}}), row.stored);
                }
                EXPECT_EQ(ReadBytes(user / kName), row.userAfter);
                EXPECT_EQ(ReadBytes(shared / kName), row.sharedAfter);
                EXPECT_EQ(LayeredIniComponent(userFiles, sharedFiles).Get_Value(kName, "LAST", "LAST_FREQUENCY"),
                          row.readAfter);
            },
            {folder.Path()});
    }
}

}  // namespace
}  // namespace kestrane
