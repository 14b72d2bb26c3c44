// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QTest>

#include <set>

#include "tests/ui/UiRig.h"
#include "ui/ProgramIcon.h"
#include "ui/SystemInfoLauncher.h"
#include "ui/frmAbout.h"

namespace kestrane::test {
namespace {

TEST(About, ShowsProgramAndFirmwareVersions) {
    struct Case {
        std::optional<Bytes> reply;
        const char* firmware;
    };
    for (const Case& c : {Case{Bytes{0x56, 12, 0x7F}, "Firmware Version: 1.2"}, Case{Bytes{0x56, 0, 0}, "Firmware Version: 0.0"},
                          Case{Bytes{0x56, 255, 0}, "Firmware Version: 25.5"}, Case{std::nullopt, "Firmware Version: ???"},
                          Case{Bytes{0x53, 12, 0}, "Firmware Version: ???"}}) {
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
    for (int size : {16, 22, 24, 32, 48, 64})
        EXPECT_TRUE(icon.availableSizes().contains(QSize(size, size))) << size;

    UiRig rig;
    frmAbout about(rig.tuner, rig.dialogs, rig.systemInfo);
    const QLabel* picture = Find<QLabel>(about, "picIcon");
    const QPixmap shown = picture->pixmap();
    ASSERT_FALSE(shown.isNull());
    EXPECT_EQ(shown.deviceIndependentSize().toSize(), QSize(32, 32));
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

TEST(SystemInfo, StartsTheFirstProgramFoundAndOnlyThatOne) {
    struct Case {
        std::set<std::string> installed;
        bool startWorks;
        const char* expectedStart;  // null: nothing started
        bool result;
    };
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
        EXPECT_EQ(launcher.Start_System_Info(), c.result);
        if (c.expectedStart) {
            EXPECT_EQ(started, std::vector<std::string>{c.expectedStart});
        } else {
            EXPECT_TRUE(started.empty());
        }
    }
    for (const std::string& path : DesktopSystemInfoLauncher::Candidates()) EXPECT_EQ(path.front(), '/') << path;
}

}  // namespace
}  // namespace kestrane::test
