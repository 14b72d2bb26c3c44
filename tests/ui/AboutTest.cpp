// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QTest>

#include <map>
#include <set>
#include <utility>

#ifdef _WIN32
#include <windows.h>
#endif

#include "tests/ui/UiRig.h"
#include "ui/ProgramIcon.h"
#include "ui/SystemInfoLauncher.h"
#include "ui/frmAbout.h"

namespace kestrane::test {
namespace {

// The second reply byte gives tenths: 12 becomes 1.2, 0 becomes 0.0 and 255 becomes 25.5, while
// the third byte leaves the text unchanged. No reply, or a reply whose first byte differs, shows
// question marks.
TEST(About, ShowsProgramAndFirmwareVersions) {
    struct Case {
        std::optional<Bytes> reply;
        const char* firmware;
    };
    for (const Case& c : {Case{Bytes{0x56, 12, 0x7F}, "Firmware Version: 1.2"}, Case{Bytes{0x56, 0, 0}, "Firmware Version: 0.0"},
                          Case{Bytes{0x56, 255, 0}, "Firmware Version: 25.5"}, Case{std::nullopt, "Firmware Version: ???"},
                          Case{Bytes{0x53, 12, 0}, "Firmware Version: ???"}}) {
        // A fresh rig per case, so Letters reports only what this dialog's load sent.
        UiRig rig;
        rig.versionReply = c.reply;
        frmAbout about(rig.tuner, rig.dialogs, rig.systemInfo);
        EXPECT_EQ(rig.Letters(), "V");  // the load asks the instrument once
        EXPECT_EQ(Caption(about, "lblFirmware").toStdString(), Regional(c.firmware));
        EXPECT_EQ(Caption(about, "lblVersion"), "Program Version: 1.0.1");
        EXPECT_EQ(Caption(about, "lblTitle"), "Morvane - Kestrane");
        EXPECT_FALSE(Caption(about, "lblDisclaimer").isEmpty());
        EXPECT_EQ(about.windowTitle(), "About - Kestrane");
    }
}

TEST(About, PictureIsTheProgramIconWhole) {
    // The icon is compiled in at the sizes of title bars and task switchers.
    const QIcon icon = ProgramIcon();
    // Each size must be among the icon's own sizes, not produced by scaling another one.
    for (int size : {16, 22, 24, 32, 48, 64})
        EXPECT_TRUE(icon.availableSizes().contains(QSize(size, size))) << size;

    UiRig rig;
    frmAbout about(rig.tuner, rig.dialogs, rig.systemInfo);
    const QLabel* picture = Find<QLabel>(about, "picIcon");
    const QPixmap shown = picture->pixmap();
    ASSERT_FALSE(shown.isNull());
    // The device-independent size, so the check holds at any screen scale factor.
    EXPECT_EQ(shown.deviceIndependentSize().toSize(), QSize(32, 32));
    // Pixel for pixel, the label shows the icon's own 32 by 32 image.
    EXPECT_EQ(shown.toImage(), icon.pixmap(32, 32).toImage());
    // Sized to its picture: nothing of the 32 x 32 pixels is cut off.
    EXPECT_EQ(picture->size(), QSize(32, 32));
}

TEST(About, EnterAndEscapeCloseIt) {
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Escape}) {
        UiRig rig;
        frmAbout about(rig.tuner, rig.dialogs, rig.systemInfo);
        about.show();
        about.activateWindow();
        // Keys reach the dialog only once it is the active window, so the test waits for that
        // before pressing.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&about));
        QTest::keyClick(&about, key);
        EXPECT_FALSE(about.isVisible()) << key;
    }
}

TEST(About, SystemInfoStartsTheToolOrSaysThereIsNone) {
    for (bool available : {true, false}) {
        UiRig rig;
        rig.systemInfo.available = available;
        frmAbout about(rig.tuner, rig.dialogs, rig.systemInfo);
        QTest::mouseClick(Find<QPushButton>(about, "cmdSysInfo"), Qt::LeftButton);
        // The start is tried once in both cases; only a failed start shows a box, one with no icon
        // and the program's name as its title.
        EXPECT_EQ(rig.systemInfo.starts, 1);
        if (available) {
            EXPECT_TRUE(rig.dialogs.shown.empty());
        } else {
            ASSERT_EQ(rig.dialogs.shown.size(), 1u);
            EXPECT_EQ(rig.dialogs.shown[0].text, "System Information Is Unavailable At This Time");
            EXPECT_EQ(rig.dialogs.shown[0].title, "Kestrane");
            EXPECT_EQ(rig.dialogs.shown[0].icon, MessageIcon::None);
        }
    }
}

// Existence checks and starts are injected, so the order of the candidate list decides which
// program is started, not the order of the set.
TEST(SystemInfo, StartsTheFirstProgramFoundAndOnlyThatOne) {
    struct Case {
        std::set<std::string> installed;
        bool startWorks;
        const char* expectedStart;  // null: nothing started
        bool result;
    };
    // In the first case the second set member is started, so it comes earlier in the candidate
    // list; the third shows that a failed start returns false without trying the next candidate;
    // the last matches no candidate path exactly, so nothing starts.
    const Case cases[] = {
        {{"/usr/bin/lxtask", "/usr/local/bin/gnome-system-monitor"}, true, "/usr/local/bin/gnome-system-monitor", true},
        {{"/bin/hardinfo", "/usr/bin/ksysguard"}, true, "/bin/hardinfo", true},
        {{"/usr/bin/xfce4-taskmanager", "/usr/bin/lxtask"}, false, "/usr/bin/xfce4-taskmanager", false},
        {{"/usr/bin/top", "/opt/hardinfo"}, true, nullptr, false},
    };
    for (const Case& c : cases) {
        std::vector<std::string> started;
        DesktopSystemInfoLauncher launcher([&](const std::string& path) { return c.installed.count(path) > 0; },
                                           [&](const std::string& path) {
                                               started.push_back(path);
                                               return c.startWorks;
                                           });
        // The result is the start's own success, and false when nothing was found.
        EXPECT_EQ(launcher.Start_System_Info(), c.result);
        if (c.expectedStart) {
            EXPECT_EQ(started, std::vector<std::string>{c.expectedStart});
        } else {
            EXPECT_TRUE(started.empty());
        }
    }
    // Every candidate is an absolute path, so each is checked and started by its full path.
    for (const std::string& path : DesktopSystemInfoLauncher::Candidates()) EXPECT_EQ(path.front(), '/') << path;
}

// The registry's choice of the tool, with the registry, the file check and the start
// given as tables: the same procedure runs on every system.
TEST(SystemInfo, TheRegistryNamesTheTool) {
    using Values = std::map<std::pair<std::string, std::string>, std::string>;
    // The two registry keys the launcher reads, taken from the class so the tables match them.
    const std::string msinfo = RegistrySystemInfoLauncher::kMsinfoKey;
    const std::string location = RegistrySystemInfoLauncher::kLocationKey;
    struct Case {
        const char* name;
        Values values;
        std::set<std::string> files;
        bool startWorks;
        const char* expectedStart;  // null: nothing started
        bool result;
    };
    // The PATH value wins over the MSINFO folder and is started without a file check; a failed
    // start does not fall back to the folder; the folder is used only when it holds MSINFO32.EXE;
    // with neither value nothing starts, even if the file exists.
    const Case cases[] = {
        {"PATH present", {{{msinfo, "PATH"}, "C:\\Tools\\msinfo32.exe"}, {{location, "MSINFO"}, "C:\\Other"}}, {}, true,
         "C:\\Tools\\msinfo32.exe", true},
        {"PATH present, the start fails", {{{msinfo, "PATH"}, "C:\\Tools\\msinfo32.exe"}}, {}, false,
         "C:\\Tools\\msinfo32.exe", false},
        {"only MSINFO, the tool in its folder", {{{location, "MSINFO"}, "C:\\Shared"}}, {"C:\\Shared\\MSINFO32.EXE"}, true,
         "C:\\Shared\\MSINFO32.EXE", true},
        {"only MSINFO, no tool in its folder", {{{location, "MSINFO"}, "C:\\Shared"}}, {"C:\\Shared\\other.exe"}, true,
         nullptr, false},
        {"neither", {}, {"C:\\Shared\\MSINFO32.EXE"}, true, nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> started;
        // Registry lookup, file check and start are lambdas over the case's tables, so no real
        // registry is touched.
        RegistrySystemInfoLauncher launcher(
            [&](const std::string& key, const std::string& name) -> std::optional<std::string> {
                auto found = c.values.find({key, name});
                if (found == c.values.end()) return std::nullopt;
                return found->second;
            },
            [&](const std::string& path) { return c.files.count(path) > 0; },
            [&](const std::string& path) {
                started.push_back(path);
                return c.startWorks;
            });
        EXPECT_EQ(launcher.Start_System_Info(), c.result);
        if (c.expectedStart) {
            EXPECT_EQ(started, std::vector<std::string>{c.expectedStart});
        } else {
            EXPECT_TRUE(started.empty());
        }
    }
}

#ifdef _WIN32
// One registry value as text, read from the system's registry (under Wine, its own):
// values of each type written under a key of the test's own and removed afterwards.
TEST(SystemInfo, RegistryValuesReadAsText) {
    // The process id keeps the key apart from other runs; creating it under HKEY_LOCAL_MACHINE
    // needs write access there.
    const std::string key = "SOFTWARE\\Kestrane test " + std::to_string(::GetCurrentProcessId());
    HKEY handle = nullptr;
    ASSERT_EQ(::RegCreateKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &handle,
                                nullptr),
              ERROR_SUCCESS);
    auto set = [&](const char* name, DWORD type, const void* data, DWORD size) {
        ASSERT_EQ(::RegSetValueExA(handle, name, 0, type, static_cast<const BYTE*>(data), size), ERROR_SUCCESS);
    };
    // sizeof includes the terminating zero, whereas the next value is stored as four bytes with
    // none.
    const char path[] = "C:\\Program Files\\Common Files\\msinfo32.exe";
    set("text", REG_SZ, path, sizeof path);
    set("unterminated", REG_SZ, "C:\\x", 4);
    const DWORD number = 0x0001A2B3;
    set("number", REG_DWORD, &number, sizeof number);
    // Binary data reads back as an empty string, not as no value.
    const unsigned char bytes[] = {1, 2, 3};
    set("bytes", REG_BINARY, bytes, sizeof bytes);
    const std::string tooLong(1500, 'x');
    set("too long", REG_SZ, tooLong.c_str(), static_cast<DWORD>(tooLong.size() + 1));
    ::RegCloseKey(handle);

    struct Row {
        std::string key, name;
        std::optional<std::string> text;
    };
    // A missing value and a missing subkey both read as no value.
    const Row rows[] = {
        {key, "text", std::string(path)},
        {key, "unterminated", std::string("C:\\x")},
        // The bytes B3 A2 01 00 with the last zero cut, from the last to the first, each in
        // hexadecimal without leading zeros.
        {key, "number", std::string("&h1A2B3")},
        {key, "bytes", std::string()},
        {key, "too long", std::nullopt},  // more than the 1024 characters asked for
        {key, "missing", std::nullopt},
        {key + "\\missing", "text", std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // GetKeyValue takes a key path under HKEY_LOCAL_MACHINE and a value name, the same place
        // the values were written.
        EXPECT_EQ(GetKeyValue(row.key, row.name), row.text);
    }
    ::RegDeleteKeyA(HKEY_LOCAL_MACHINE, key.c_str());
}
#endif

}  // namespace
}  // namespace kestrane::test
