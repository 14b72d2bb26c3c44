// SPDX-License-Identifier: GPL-3.0-or-later
// The settings file found in the user's folder first, then in the shared one (on Windows
// %APPDATA%\Kestrane, then the Windows folder), against real files.
#include "settings/LayeredIniComponent.h"

#include <gtest/gtest.h>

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

TEST(LayeredIniComponent, ReadsTheFirstFileFoundAndStoresWhereItCameFrom) {
    const std::string userText = "[LAST]\r\nLAST_FREQUENCY=3000000\r\n";
    const std::string sharedText = "[CAL_FACTORS]\r\nFCL_A=0.0073\r\n\r\n[LAST]\r\nLAST_FREQUENCY=4000000\r\n";
    struct Row {
        const char* name;
        bool userFile, sharedFile, sharedReadOnly;
        std::optional<std::string> read;       // LAST_FREQUENCY read before the store
        std::optional<std::string> userAfter;  // the user's file after storing 5000000
        std::optional<std::string> sharedAfter;
    };
    const Row rows[] = {
        {"user's file present", true, true, false, "3000000", "[LAST]\r\nLAST_FREQUENCY=5000000\r\n", sharedText},
        {"shared folder only", false, true, false, "4000000", std::nullopt,
         "[CAL_FACTORS]\r\nFCL_A=0.0073\r\n\r\n[LAST]\r\nLAST_FREQUENCY=5000000\r\n"},
        // The whole file moves to the user's folder, calibration included.
        {"shared file read-only", false, true, true, "4000000",
         "[CAL_FACTORS]\r\nFCL_A=0.0073\r\n\r\n[LAST]\r\nLAST_FREQUENCY=5000000\r\n", sharedText},
        {"neither", false, false, false, std::nullopt, "[LAST]\nLAST_FREQUENCY=5000000\n", std::nullopt},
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
        if (row.sharedFile) WriteBytes(shared / kName, sharedText);
        if (row.sharedReadOnly)
            fs::permissions(shared / kName, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                            fs::perm_options::remove);
        test::RunUnprivileged(
            [&] {
                FolderIniComponent userFiles(user), sharedFiles(shared);
                LayeredIniComponent ini(userFiles, sharedFiles);
                EXPECT_EQ(ini.Get_Value(kName, "LAST", "LAST_FREQUENCY"), row.read);
                EXPECT_TRUE(ini.Set_Values(kName, "LAST", {{"LAST_FREQUENCY", "5000000"}}));
                EXPECT_EQ(ReadBytes(user / kName), row.userAfter);
                EXPECT_EQ(ReadBytes(shared / kName), row.sharedAfter);
                // What was stored is what the next run reads.
                EXPECT_EQ(LayeredIniComponent(userFiles, sharedFiles).Get_Value(kName, "LAST", "LAST_FREQUENCY"),
                          "5000000");
            },
            {folder.Path()});
    }
}

}  // namespace
}  // namespace kestrane
