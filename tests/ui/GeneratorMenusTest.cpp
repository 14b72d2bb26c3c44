// SPDX-License-Identifier: GPL-3.0-or-later
// The generator's menus and keys in the main window, over the real control core: presets
// saved, recalled with Ctrl+1 through the core, renamed, deleted, exported and imported;
// the channel step with Ctrl+Up/Ctrl+Down beside the digits' own keys and "snap to step";
// typed levels in other units and the level limit; the offsets mark; the level's tooltip,
// also as what assistive tools read of the level.
#include <gtest/gtest.h>

#include <QAction>
#include <QAccessible>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QTest>
#include <QToolButton>
#include <QToolTip>

#include "control/Generator.h"
#include "control/SweepRunner.h"
#include "tests/fakes/FakeSweepTimer.h"
#include "tests/fakes/TempFolder.h"
#include "tests/ui/UiRig.h"
#include "ui/DigitCell.h"
#include "ui/GeneratorMenus.h"
#include "ui/SpinButton.h"
#include "ui/ValueEntry.h"

namespace kestrane::test {
namespace {

struct MenuScreen {
    MenuScreen() {
        rig.hardware.Set_Tavrel_Frequency(100'000'000);
        rig.hardware.Set_Level(-7.0f);
        rig.tuner.Set_Change_Observer([this] { runner.Change_Coming(); });
        window = rig.MakeMain();
        window->lock_timer()->stop();
        menus = new GeneratorMenus(*window, rig.tuner, generator, runner, rig.dialogs);
        window->show();
        window->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }
    QWidget* Focused() const { return QApplication::focusWidget() ? QApplication::focusWidget() : window.get(); }
    void Key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) const {
        QTest::keyClick(Focused(), static_cast<Qt::Key>(key), modifiers);
    }
    // Types into a row's entry box and presses Enter.
    void Type(char row, const std::string& text) const {
        Key(row == 'F' ? Qt::Key_F : Qt::Key_L, Qt::ControlModifier);
        auto* entry = Find<ValueEntry>(*window, row == 'F' ? "txtFrequencyEntry" : "txtLevelEntry");
        entry->selectAll();
        QTest::keyClicks(entry, QString::fromStdString(Regional(text)));
        QTest::keyClick(entry, Qt::Key_Return);
    }
    // Posts a key to the window, as the window system delivers it: to whatever has the
    // focus when its turn comes, shortcuts first.
    void Post(QEvent::Type type, int key, Qt::KeyboardModifiers modifiers, bool autoRepeat) const {
        QCoreApplication::postEvent(window->windowHandle(), new QKeyEvent(type, key, modifiers, QString(), autoRepeat));
    }
    QString Menu_Text(const QString& name) const {
        QAction* item = window->findChild<QAction*>(name);
        return item ? item->text() : QString();
    }

    UiRig rig;
    FakeSweepTimer timer{rig.clock};
    SweepRunner runner{rig.tuner, rig.clock, timer, 19200};
    generator::GeneratorSettings settings;
    Generator generator{rig.tuner, runner, settings};
    std::unique_ptr<frmMain> window;
    GeneratorMenus* menus = nullptr;  // the window's
};

TEST(GeneratorMenus, PresetsAreSavedRecalledThroughTheCoreRenamedDeletedExportedAndImported) {
    MenuScreen s;
    TempFolder folder;
    s.rig.tuner.Apply_Frequency(145'500'000);
    ASSERT_TRUE(s.menus->Save_Preset(QStringLiteral("Bench & mast")));
    EXPECT_EQ(s.Menu_Text("mnuPreset(0)"), QStringLiteral("Bench && mast (slot 0)\tCtrl+1"));

    // Ctrl+1 recalls it through the core: the frequency, then the level.
    s.rig.tuner.Apply_Frequency(2'000'000);
    const std::size_t from = s.rig.port.packets.size();
    s.Key(Qt::Key_1, Qt::ControlModifier);
    EXPECT_EQ(s.rig.settings.Get_Frequency(), 145'500'000);
    EXPECT_EQ(s.rig.Letters(from), "PNLL");
    // Ctrl+2 has no preset: nothing happens.
    s.Key(Qt::Key_2, Qt::ControlModifier);
    EXPECT_EQ(s.rig.Letters(from), "PNLL");

    ASSERT_TRUE(s.menus->Rename_Preset(0, QStringLiteral("Mast")));
    EXPECT_EQ(s.Menu_Text("mnuPreset(0)"), QStringLiteral("Mast (slot 0)\tCtrl+1"));
    EXPECT_FALSE(s.menus->Rename_Preset(0, QStringLiteral("  ")));
    const QString file = QString::fromStdString((folder / "presets.json").string());
    ASSERT_TRUE(s.menus->Export_Presets(file));
    ASSERT_TRUE(s.menus->Delete_Preset(0));
    EXPECT_EQ(s.window->findChild<QAction*>(QStringLiteral("mnuPreset(0)")), nullptr);
    ASSERT_TRUE(s.menus->Import_Presets(file));
    ASSERT_NE(s.settings.presets.Slot(0), nullptr);
    EXPECT_EQ(s.settings.presets.Slot(0)->name, "Mast");
    EXPECT_EQ(s.settings.presets.Slot(0)->frequency_hz, 145'500'000);

    // A malformed file names its line, and nothing is added.
    WriteBytes(folder / "bad.json", "{\n  \"presets\": [\n    {\"name\": 5}\n  ]\n}\n");
    s.rig.dialogs.shown.clear();
    EXPECT_FALSE(s.menus->Import_Presets(QString::fromStdString((folder / "bad.json").string())));
    ASSERT_EQ(s.rig.dialogs.shown.size(), 1u);
    EXPECT_NE(s.rig.dialogs.shown[0].text.find("line 3"), std::string::npos) << s.rig.dialogs.shown[0].text;
    EXPECT_EQ(s.settings.presets.Slots(), 1);

    // Nothing is recalled while a remote client holds the controls.
    s.rig.tuner.Apply_Frequency(2'000'000);
    s.rig.tuner.Set_Local_Lockout(true);
    const std::size_t locked = s.rig.port.packets.size();
    s.Key(Qt::Key_1, Qt::ControlModifier);
    EXPECT_EQ(s.rig.port.packets.size(), locked);
}

TEST(GeneratorMenus, ChannelStepKeysStandBesideTheDigitsOwnAndSnapTypedFrequencies) {
    MenuScreen s;
    ASSERT_TRUE(s.menus->Set_Channel_Step(QString::fromStdString(Regional("12.5 kHz"))));
    EXPECT_FALSE(s.menus->Set_Channel_Step(QStringLiteral("0")));
    EXPECT_FALSE(s.menus->Set_Channel_Step(QStringLiteral("300M")));
    EXPECT_EQ(s.rig.tuner.Channel_Step_Hz(), 12'500);
    EXPECT_EQ(s.settings.channel_step_hz, 12'500);

    auto* digit = Find<DigitCell>(*s.window, "digFrequency(3)");  // the 1 kHz digit
    digit->setFocus();
    struct Row {
        int key;
        Qt::KeyboardModifiers modifiers;
        std::int32_t frequency;
    };
    const Row rows[] = {
        {Qt::Key_Up, Qt::ControlModifier, 100'012'500},    // a channel up
        {Qt::Key_Up, Qt::NoModifier, 100'013'500},         // the focused digit's own step
        {Qt::Key_Down, Qt::ControlModifier, 100'001'000},  // a channel down
        {Qt::Key_Down, Qt::ControlModifier, 99'988'500},
    };
    for (const Row& row : rows) {
        s.Key(row.key, row.modifiers);
        EXPECT_EQ(s.rig.settings.Get_Frequency(), row.frequency);
    }

    // Snap to step: typed frequencies round to the step's raster.
    s.Type('F', "100.006M");
    EXPECT_EQ(s.rig.settings.Get_Frequency(), 100'006'000);
    s.window->findChild<QAction*>(QStringLiteral("mnuSnapToStep"))->trigger();
    EXPECT_TRUE(s.settings.snap_to_step);
    s.Type('F', "100.006M");
    EXPECT_EQ(s.rig.settings.Get_Frequency(), 100'000'000);
    s.Type('F', "100.0063M");
    EXPECT_EQ(s.rig.settings.Get_Frequency(), 100'012'500);
}

TEST(GeneratorMenus, AHeldChannelStepKeyIsCoalescedOnASlowLineAndAPressStepsOnce) {
    struct Row {
        const char* what;
        int key;
        int later;         // further key presses that arrive while the first step is on the line
        bool repeats;      // they are the platform's repeats of a held key
        std::int32_t frequency;
    };
    const Row rows[] = {
        {"a press", Qt::Key_Up, 0, false, 100'012'500},
        // The first step takes the repeats' time; of the repeats that arrive meanwhile
        // one waits and the rest are dropped, so the steps end when the key is let go.
        {"held on a slow line", Qt::Key_Up, 4, true, 100'025'000},
        {"held down on a slow line", Qt::Key_Down, 4, true, 99'975'000},
        // Separate presses are never dropped, however slow the line.
        {"presses on a slow line", Qt::Key_Up, 4, false, 100'062'500},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        MenuScreen s;
        ASSERT_TRUE(s.menus->Set_Channel_Step(QString::fromStdString(Regional("12.5 kHz"))));
        Find<DigitCell>(*s.window, "digFrequency(3)")->setFocus();
        bool slowed = false;
        s.rig.port.onPacket = [&](const Bytes& packet) {
            if (packet[1] != 'L' || slowed) return;
            slowed = true;
            for (int i = 0; i < row.later; ++i) s.Post(QEvent::KeyPress, row.key, Qt::ControlModifier, row.repeats);
            s.Post(QEvent::KeyRelease, row.key, Qt::ControlModifier, false);
        };
        const std::size_t mark = s.rig.port.packets.size();
        s.Post(QEvent::KeyPress, row.key, Qt::ControlModifier, false);
        QTest::qWait(50);
        EXPECT_EQ(s.rig.settings.Get_Frequency(), row.frequency);
        EXPECT_FALSE(s.rig.tuner.Queue().Busy());
        if (row.later == 0) {
            // The bytes of the frequency procedure itself for that one step.
            InstrumentStack twin;
            twin.hardware.Set_Level(-7.0f);
            twin.hardware.Set_Tavrel_Frequency(100'000'000);
            const std::size_t from = twin.port.packets.size();
            twin.hardware.Set_Tavrel_Frequency(row.frequency);
            EXPECT_EQ(s.rig.PacketsSince(mark), twin.PacketsSince(from));
        }
    }
}

TEST(GeneratorMenus, AssistiveToolsReadTheLevelInTheOtherUnitsAfterEveryKindOfChange) {
    MenuScreen s;
    QWidget* display = Find<QWidget>(*s.window, "lblManualLevelDisplay");
    auto* tens = Find<DigitCell>(*s.window, "digLevel(2)");
    auto* units = Find<DigitCell>(*s.window, "digLevel(1)");
    struct Row {
        const char* what;
        std::function<void()> change;
        const char* display;  // with the point standing for the user's decimal separator
        const char* tooltip;
    };
    const std::vector<Row> rows = {
        {"as it starts", [] {}, "minus 7.0 dBm, 100.0 dBuV, 99.9 mV", "-7.0 dBm = 100.0 dBuV, 99.9 mV"},
        {"a spin button", [&] { QTest::mouseClick(Find<SpinButton>(*s.window, "spnLevelDigit(1)")->UpButton(), Qt::LeftButton); },
         "minus 6.0 dBm, 101.0 dBuV, 112 mV", "-6.0 dBm = 101.0 dBuV, 112 mV"},
        {"a key", [&] {
             units->setFocus();
             QTest::keyClick(units, Qt::Key_Down);
             QTest::keyClick(units, Qt::Key_Down);
         },
         "minus 8.0 dBm, 99.0 dBuV, 89.0 mV", "-8.0 dBm = 99.0 dBuV, 89.0 mV"},
        {"a typed value", [&] { s.Type('L', "110 dBuV"); }, "3.0 dBm, 110.0 dBuV, 316 mV", "3.0 dBm = 110.0 dBuV, 316 mV"},
        {"remote control",
         [&] { s.rig.tuner.Queue().Submit(Client::Remote, [&] { s.rig.tuner.Apply_Level(-20.0); }); },
         "minus 20.0 dBm, 87.0 dBuV, 22.4 mV", "-20.0 dBm = 87.0 dBuV, 22.4 mV"},
        {"a sweep's point",
         [&] { ASSERT_EQ(s.runner.Start_List({{100'000'000, 170, 0.02}}, false, {}), std::nullopt); },
         "17.0 dBm, 124.0 dBuV, 1.58 V", "17.0 dBm = 124.0 dBuV, 1.58 V"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        row.change();
        EXPECT_EQ(QAccessible::queryAccessibleInterface(display)->text(QAccessible::Description).toStdString(),
                  Regional(row.display));
        // Each digit's description is what its tooltip shows.
        QHelpEvent help(QEvent::ToolTip, QPoint(2, 2), tens->mapToGlobal(QPoint(2, 2)));
        QApplication::sendEvent(tens, &help);
        EXPECT_EQ(QToolTip::text().toStdString(), tens->toolTip().toStdString() + "\n" + Regional(row.tooltip));
        EXPECT_EQ(QAccessible::queryAccessibleInterface(tens)->text(QAccessible::Description), QToolTip::text());
    }
    s.runner.Stop();
}

TEST(GeneratorMenus, TypedLevelsInOtherUnitsAtTheDeviceAndAboveTheLimitRefused) {
    MenuScreen s;
    struct Row {
        const char* what;
        int offset_tenths;
        std::optional<int> limit_tenths;
        const char* typed;
        float generator_dbm;  // what the instrument is set to
        const char* note;
    };
    const Row rows[] = {
        {"dBuV", 0, std::nullopt, "100 dBuV", -7.0f, ""},
        {"millivolts", 0, std::nullopt, "50 mV", -13.0f, ""},
        {"at the device behind a 10 dB amplifier", 100, std::nullopt, "20", 10.0f, ""},
        {"above the limit: refused", 0, 50, "6", -7.0f, "above the level limit, 5.0 dBm"},
        {"at the limit", 0, 50, "5", 5.0f, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        s.rig.tuner.Apply_Level(-7.0);
        generator::Offsets offsets;
        offsets.level_offset_tenths = row.offset_tenths;
        offsets.level_limit_tenths = row.limit_tenths;
        ASSERT_EQ(s.generator.Set_Offsets(offsets), std::nullopt);
        s.rig.tuner.Apply_Generator_Level(-7.0f);
        const std::size_t from = s.rig.port.packets.size();
        s.Type('L', row.typed);
        EXPECT_FLOAT_EQ(s.rig.settings.Get_Level(), row.generator_dbm);
        auto* entry = Find<ValueEntry>(*s.window, "txtLevelEntry");
        if (*row.note) {
            EXPECT_EQ(entry->Note()->text().toStdString(), Regional(row.note));
            EXPECT_EQ(s.rig.port.packets.size(), from);
            QTest::keyClick(entry, Qt::Key_Escape);
        }
    }
}

TEST(GeneratorMenus, OffsetsShowPlainlyAndTheLevelTooltipGivesTheOtherUnits) {
    MenuScreen s;
    auto* mark = Find<QLabel>(*s.window, "lblOffsets");
    EXPECT_FALSE(mark->isVisible());
    generator::Offsets offsets;
    offsets.frequency_multiplier = 2;
    offsets.level_offset_tenths = -60;
    ASSERT_EQ(s.generator.Set_Offsets(offsets), std::nullopt);
    EXPECT_TRUE(mark->isVisible());
    EXPECT_EQ(mark->text(), QString::fromStdString(Regional("At the device under test: frequency \u00d7 2, level -6.0 dB")));
    EXPECT_EQ(Caption(*s.window, "lblManualFrequencyDigit(8)"), QStringLiteral("2"));  // 200 MHz at the device
    ASSERT_EQ(s.generator.Set_Offsets({}), std::nullopt);
    EXPECT_FALSE(mark->isVisible());

    // -7.0 dBm across 50 ohms: 100.0 dBuV, 99.9 mV.
    QWidget* level = Find<QWidget>(*s.window, "lblManualLevelDisplay");
    QHelpEvent help(QEvent::ToolTip, QPoint(5, 5), level->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(level, &help);
    EXPECT_EQ(QToolTip::text(), QString::fromStdString(Regional("-7.0 dBm = 100.0 dBuV, 99.9 mV")));
    EXPECT_EQ(s.menus->Level_Tooltip(QStringLiteral("Up/Down")),
              QString::fromStdString(Regional("Up/Down\n-7.0 dBm = 100.0 dBuV, 99.9 mV")));
}

}  // namespace
}  // namespace kestrane::test
