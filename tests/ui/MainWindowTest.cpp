// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QToolButton>
#include <QWheelEvent>

#include <array>
#include <chrono>
#include <map>
#include <thread>

#include "common/NumberText.h"
#include "tests/ui/UiRig.h"
#include "ui/PanelStatusBar.h"
#include "ui/SpinButton.h"
#include "ui/Twips.h"
#include "ui/frmAbout.h"

namespace kestrane::test {
namespace {

// The main window over its own instrument stack.
struct MainScreen {
    // Builds the window through the rig and shows it. The exposure check is an EXPECT and not an
    // ASSERT, so the window is still returned and the test goes on if exposure times out. The
    // returned reference stays valid as long as this MainScreen owns the window.
    frmMain& Open() {
        window = rig.MakeMain();
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        return *window;
    }
    // Stops the once-a-second poll, so that only the actions under test send packets.
    frmMain& OpenQuietly() {
        Open();
        // The load starts the lock timer, as the load test checks. Stopping it here means any mark
        // taken afterwards counts only packets caused by the test's own actions, never a poll that
        // happened to fire.
        window->lock_timer()->stop();
        return *window;
    }
    // The nine digits as the window shows them, grouped as on the screen: "002,000,000".
    std::string Digits() const {
        // Walks from digit 8 (most significant) down to digit 0. It adds a comma after digits 6
        // and 3, which gives three groups of three, so 2,000,000 reads "002,000,000".
        std::string text;
        for (int k = 8; k >= 0; --k) {
            text += Caption(*window, QStringLiteral("lblManualFrequencyDigit(%1)").arg(k)).toStdString();
            if (k == 6 || k == 3) text += ',';
        }
        return text;
    }
    std::string Level() const { return Caption(*window, "lblManualLevelDisplay").toStdString(); }
    // The tests read panel 1 as the connection text, panels 2 and 3 as the PLL texts and panel 4
    // as the levelling text.
    QString Panel(int panel) const { return window->sbStatus()->PanelText(panel); }
    SpinButton* Spin(const char* group, int index) const {
        // Builds the indexed object name, such as "spnManualDigit(3)", and looks up the spin
        // button of that name.
        return Find<SpinButton>(*window, QStringLiteral("%1(%2)").arg(QLatin1String(group)).arg(index));
    }
    QAction* Menu(const char* name) const { return Find<QAction>(*window, name); }
    void Press(const char* group, int index, bool up) const {
        SpinButton* spin = Spin(group, index);
        // A full click on one arrow gives exactly one step, raised at the press, as the SpinButton
        // tests below show.
        QTest::mouseClick(up ? spin->UpButton() : spin->DownButton(), Qt::LeftButton);
    }
    // Counts every packet the rig's port has recorded so far. Tests keep this count as a mark and
    // then look only at packets sent after it.
    std::size_t Sent() const { return rig.port.packets.size(); }

    UiRig rig;
    // Declared after rig, so by C++ member order it is destroyed before the rig that built it.
    std::unique_ptr<frmMain> window;
};

void Wheel(QWidget* target, QPoint position, int angle) {
    // Puts the turn in the vertical angle delta and leaves the pixel delta empty, with no buttons
    // or modifiers. In Qt, 120 is one standard notch. sendEvent delivers the event synchronously,
    // so any step it causes has finished when Wheel returns.
    QWheelEvent event(position, target->mapToGlobal(position), QPoint(), QPoint(0, angle), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(target, &event);
}

std::string DacText(std::int16_t dac) {
    // The DAC label is expected to read this fixed prefix followed by the value as FormatNumber
    // renders it with the "0000" pattern.
    return "Level DAC Value = " + FormatNumber(dac, "0000", '.');
}

TEST(MainWindow, LoadShowsConnectionFrequencyAndLevelAndSendsNothing) {
    MainScreen s;
    frmMain& w = s.Open();
    EXPECT_EQ(w.windowTitle(), "Morvane - Kestrane - Manual Control Program");
    EXPECT_EQ(s.Panel(1), " Connected: Com 3:0");
    EXPECT_EQ(s.Panel(2), "PLL0");
    EXPECT_EQ(s.Panel(3), "PLL2");
    EXPECT_EQ(s.Panel(4), "Leveled");
    EXPECT_EQ(s.Digits(), "002,000,000");
    EXPECT_EQ(s.Level(), Regional("00.0"));
    // Loading the window alone puts nothing on the line. A test's first action therefore starts
    // from an empty packet list.
    EXPECT_TRUE(s.rig.port.packets.empty());

    // Calibration is on at every start: no warning, no DAC value.
    EXPECT_TRUE(Find<QLabel>(w, "lblUncalibrated")->isHidden());
    EXPECT_TRUE(Find<QLabel>(w, "lblLevelDac")->isHidden());
    // The load creates the calibration dialog but leaves it hidden.
    ASSERT_NE(s.rig.calibration.Window(), nullptr);  // created by the load, hidden
    EXPECT_FALSE(s.rig.calibration.Window()->isVisible());

    EXPECT_TRUE(w.lock_timer()->isActive());
    EXPECT_EQ(w.lock_timer()->interval(), 1000);
    EXPECT_TRUE(s.Menu("mnuSpurAvoidance")->isChecked());
    EXPECT_FALSE(s.Menu("mnuQuiet")->isChecked());
    EXPECT_EQ(s.Menu("mnuSpurAvoidance")->text(), "&Spur Avoidance");
    EXPECT_EQ(s.Menu("mnuQuiet")->text(), "&Quiet Mode");
    EXPECT_EQ(s.Menu("mnuCalibrate")->text(), "Go to calibration screen...");
    // About is a command on the menu bar itself.
    QList<QAction*> bar = w.menuBar()->actions();
    // Exactly three entries. The third is the About action itself, so triggering it opens About
    // directly, with no submenu in between.
    ASSERT_EQ(bar.size(), 3);
    EXPECT_EQ(bar[0]->text(), "&Mode");
    EXPECT_EQ(bar[1]->text(), "&Calibrate");
    EXPECT_EQ(bar[2], s.Menu("mnuAbout"));
    EXPECT_EQ(bar[2]->text(), "&About");
    EXPECT_EQ(bar[2]->menu(), nullptr);

    // Fixed size, no maximise; each spin button under the digit of its index.
    EXPECT_EQ(w.minimumSize(), w.maximumSize());
    EXPECT_FALSE(w.windowFlags() & Qt::WindowMaximizeButtonHint);
    const Twips tw(&w);
    QLabel* mostSignificant = Find<QLabel>(w, "lblManualFrequencyDigit(8)");
    EXPECT_EQ(mostSignificant->pos(), QPoint(tw.X(2460), tw.Y(450)));
    // Each spin button is left-aligned with the label of the same index, so pressing under a digit
    // steps that digit.
    for (int k = 0; k < 9; ++k)
        EXPECT_EQ(s.Spin("spnManualDigit", k)->x(),
                  Find<QLabel>(w, QStringLiteral("lblManualFrequencyDigit(%1)").arg(k))->x());
}

TEST(MainWindow, FrequencyStepProgramsTheClampedFrequency) {
    struct Case {
        std::int32_t start;
        int index;
        bool up;
        std::int32_t expected;
        const char* digits;
    };
    // The cases show that index k steps by 10^k and that the result is clamped to
    // 1,000,000..250,000,000. For example, 249,999,999 plus 10 gives 250,000,009, which is clamped
    // to 250,000,000. 1,500,000 minus 1,000,000 gives 500,000, which rises to 1,000,000. At
    // 1,000,000, digit 0 down stays at 1,000,000.
    for (Case c : {Case{2'000'000, 3, true, 2'001'000, "002,001,000"},
                   Case{2'000'000, 8, true, 102'000'000, "102,000,000"},
                   Case{1'000'000, 0, false, 1'000'000, "001,000,000"},
                   Case{1'000'000, 8, false, 1'000'000, "001,000,000"},
                   Case{250'000'000, 0, true, 250'000'000, "250,000,000"},
                   Case{250'000'000, 8, true, 250'000'000, "250,000,000"},
                   Case{249'999'999, 1, true, 250'000'000, "250,000,000"},
                   Case{1'500'000, 6, false, 1'000'000, "001,000,000"}}) {
        SCOPED_TRACE(std::to_string(c.start) + (c.up ? " up " : " down ") + std::to_string(c.index));
        // What the instrument must receive: the same history, then the expected frequency.
        InstrumentStack twin;
        // The twin's mark is taken after the start frequency, so only the packets for the expected
        // frequency are compared. Even a clamped value equal to the start is set again, because
        // the window re-sends it too.
        twin.hardware.Set_Tavrel_Frequency(c.start);
        const std::size_t twinMark = twin.port.packets.size();
        twin.hardware.Set_Tavrel_Frequency(c.expected);

        MainScreen s;
        s.rig.hardware.Set_Tavrel_Frequency(c.start);
        s.OpenQuietly();
        const std::size_t mark = s.Sent();
        s.Press("spnManualDigit", c.index, c.up);

        EXPECT_EQ(s.rig.settings.Get_Frequency(), c.expected);
        EXPECT_EQ(s.Digits(), c.digits);
        // Even a step at a limit programs the instrument again: PLL 0, NCO, then the level.
        EXPECT_EQ(s.rig.PacketsSince(mark), twin.PacketsSince(twinMark));
        EXPECT_EQ(s.rig.Letters(mark).substr(0, 2), "PN");
        EXPECT_EQ(s.rig.Letters(mark).back(), 'L');
    }
}

TEST(MainWindow, LevelStepProgramsTheClampedLevel) {
    struct Case {
        float start;
        int index;
        bool up;
        float expected;
        const char* shown;
    };
    // Index 0 steps 0.1, index 1 steps 1 and index 2 steps 10, clamped to -20..17. For example, 12
    // + 10 = 22 becomes 17, and -19.5 - 10 = -29.5 becomes -20.
    for (Case c : {Case{0.0f, 0, true, 0.1f, "00.1"}, Case{0.0f, 2, false, -10.0f, "-10.0"},
                   Case{5.0f, 1, false, 4.0f, "04.0"}, Case{-3.0f, 0, false, -3.1f, "-03.1"},
                   Case{17.0f, 0, true, 17.0f, "17.0"}, Case{-19.5f, 2, false, -20.0f, "-20.0"},
                   Case{12.0f, 2, true, 17.0f, "17.0"}}) {
        SCOPED_TRACE(std::to_string(c.start) + (c.up ? " up " : " down ") + std::to_string(c.index));
        InstrumentStack twin;
        twin.hardware.Set_Level(c.start);
        const std::size_t twinMark = twin.port.packets.size();
        twin.hardware.Set_Level(c.expected);

        MainScreen s;
        s.rig.hardware.Set_Level(c.start);
        s.OpenQuietly();
        const std::size_t mark = s.Sent();
        s.Press("spnLevelDigit", c.index, c.up);

        EXPECT_EQ(s.rig.settings.Get_Level(), c.expected);
        EXPECT_EQ(s.Level(), Regional(c.shown));
        // A level step sends only the level packet: no PLL or NCO packet goes out, even at a
        // clamp.
        EXPECT_EQ(s.rig.Letters(mark), "L");
        EXPECT_EQ(s.rig.PacketsSince(mark), twin.PacketsSince(twinMark));
    }
}

TEST(MainWindow, LevelDisplayForms) {
    MainScreen s;
    frmMain& w = s.OpenQuietly();
    struct Case {
        float level;
        const char* shown;
    };
    for (Case c : {Case{5.0f, "05.0"}, Case{-3.5f, "-03.5"}, Case{17.0f, "17.0"}, Case{-20.0f, "-20.0"},
                   Case{-1e-7f, "00.0"}, Case{9.96f, "10.0"}}) {
        w.Show_Level(c.level);
        EXPECT_EQ(s.Level(), Regional(c.shown)) << c.level;
    }

    // Ten steps of 0.1 dB from 0.0, each kept in single precision, show 01.0.
    w.Show_Level(0.0f);
    for (int i = 0; i < 10; ++i) s.Press("spnLevelDigit", 0, true);
    EXPECT_EQ(s.Level(), Regional("01.0"));
    // Each of the ten presses sends exactly one level packet, so no press was skipped or merged.
    EXPECT_EQ(s.rig.Letters(), std::string(10, 'L'));
}

TEST(MainWindow, CalibrationDialogThenLevelThenFrequency) {
    MainScreen s;
    s.rig.hardware.Set_Tavrel_Frequency(123'456'789);
    s.rig.hardware.Set_Level(-7.5f);
    frmMain& w = s.OpenQuietly();

    // The same sequence sent directly, with calibration switched off.
    InstrumentStack twin;
    twin.hardware.Set_Tavrel_Frequency(123'456'789);
    twin.hardware.Set_Level(-7.5f);
    const std::size_t twinMark = twin.port.packets.size();
    // Calibration off is set between the two level/frequency calls, so the twin's packets after
    // the mark are the re-sends the window must make once the dialog closes.
    twin.settings.Set_Cal_State(kFalse);
    twin.hardware.Set_Level(-7.5f);
    twin.hardware.Set_Tavrel_Frequency(123'456'789);

    bool shownModal = false;
    // The handler is set up before the trigger because the dialog is answered while trigger() is
    // still running. shownModal then records that the dialog was modal and was the rig's own
    // calibration window.
    WhenModal([&](QDialog& dialog) {
        shownModal = dialog.isModal() && &dialog == s.rig.calibration.Window();
        auto& calibration = static_cast<frmCalibration&>(dialog);
        // Option 0 turns calibration off, as the twin's Set_Cal_State(kFalse) reflects. Option 1
        // turns it back on below.
        QTest::mouseClick(calibration.optCalState(0), Qt::LeftButton);
        QTest::mouseClick(calibration.cmdOK(), Qt::LeftButton);
    });
    const std::size_t mark = s.Sent();
    s.Menu("mnuCalibrate")->trigger();

    EXPECT_TRUE(shownModal);
    EXPECT_EQ(s.rig.Letters(mark).substr(0, 3), "LPN");  // level first, then the frequency
    EXPECT_EQ(s.rig.PacketsSince(mark), twin.PacketsSince(twinMark));
    QLabel* warning = Find<QLabel>(w, "lblUncalibrated");
    QLabel* dac = Find<QLabel>(w, "lblLevelDac");
    EXPECT_TRUE(warning->isVisible());
    EXPECT_EQ(warning->text(), "Uncalibrated - Frequency and Amplitude corrections no longer apply.");
    EXPECT_TRUE(dac->isVisible());
    // The DAC label shows the DAC value currently held by the settings, not a value typed into the
    // dialog.
    EXPECT_EQ(dac->text().toStdString(), DacText(s.rig.settings.Get_Level_DAC()));
    EXPECT_EQ(s.Digits(), "123,456,789");
    EXPECT_EQ(s.Level(), Regional("-07.5"));

    // On again: both indicators go.
    WhenModal([&](QDialog& dialog) {
        auto& calibration = static_cast<frmCalibration&>(dialog);
        QTest::mouseClick(calibration.optCalState(1), Qt::LeftButton);
        QTest::mouseClick(calibration.cmdOK(), Qt::LeftButton);
    });
    s.Menu("mnuCalibrate")->trigger();
    EXPECT_TRUE(warning->isHidden());
    EXPECT_TRUE(dac->isHidden());
}

TEST(MainWindow, StatusTickTexts) {
    struct Case {
        std::optional<Bytes> reply;
        const char* pll0;
        const char* pll1;
        const char* leveled;
    };
    // Each case expects a reply led by 'S' (0x53) to set the two PLL panels from bits 0 and 1 of
    // the second byte and "Leveled" only from a third byte of 1. So 0xFE unlocks PLL 0 but keeps
    // PLL 1 locked, and 2 counts as unleveled. A 'V' lead byte or no reply at all gives all three
    // negative texts.
    for (const Case& c : {Case{Bytes{0x53, 0x03, 0x01}, "PLL 0 Locked", "PLL 1 Locked", "Leveled"},
                          Case{Bytes{0x53, 0x01, 0x00}, "PLL 0 Locked", "PLL 1 unLocked", "unLeveled"},
                          Case{Bytes{0x53, 0xFE, 0x02}, "PLL 0 unLocked", "PLL 1 Locked", "unLeveled"},
                          Case{Bytes{0x56, 0x03, 0x01}, "PLL 0 unLocked", "PLL 1 unLocked", "unLeveled"},
                          Case{std::nullopt, "PLL 0 unLocked", "PLL 1 unLocked", "unLeveled"}}) {
        MainScreen s;
        s.rig.statusReply = c.reply;
        frmMain& w = s.OpenQuietly();
        // Calls the timer slot directly: one tick, one status query, with no waiting on the real
        // timer.
        w.lock_timer_Timer();
        EXPECT_EQ(s.rig.Letters(), "S");
        EXPECT_EQ(s.Panel(2), c.pll0);
        EXPECT_EQ(s.Panel(3), c.pll1);
        EXPECT_EQ(s.Panel(4), c.leveled);
        // In every case, a bad or missing reply leaves the connection panel alone. Only a line
        // found gone (see Replug) turns it to Disconnected.
        EXPECT_EQ(s.Panel(1), " Connected: Com 3:0");
    }
}

TEST(MainWindow, PollRunsOnItsOwnAndQuietModeStopsIt) {
    MainScreen s;
    s.rig.statusReply = Bytes{0x53, 0x03, 0x00};
    frmMain& w = s.Open();
    // The real timer drives this poll. The wait ends once a tick has applied the 0x00 level byte.
    ASSERT_TRUE(QTest::qWaitFor([&] { return s.Panel(4) == "unLeveled"; }, 3000));

    s.Menu("mnuQuiet")->trigger();
    EXPECT_TRUE(s.Menu("mnuQuiet")->isChecked());
    EXPECT_FALSE(w.lock_timer()->isActive());
    const std::size_t mark = s.Sent();
    // Long enough for at least one tick at the 1000 ms interval, so an empty letter list shows the
    // poll really stopped.
    QTest::qWait(1300);  // longer than one poll interval
    EXPECT_EQ(s.rig.Letters(mark), "");
    EXPECT_EQ(s.Panel(2), "Quiet Mode ON");
    EXPECT_EQ(s.Panel(3), "");
    EXPECT_EQ(s.Panel(4), "");

    s.Menu("mnuQuiet")->trigger();
    EXPECT_FALSE(s.Menu("mnuQuiet")->isChecked());
    EXPECT_TRUE(w.lock_timer()->isActive());
    // Leaving quiet mode restarts the timer, and the next tick rewrites panel 2 from the 0x03
    // reply.
    EXPECT_TRUE(QTest::qWaitFor([&] { return s.Panel(2) == "PLL 0 Locked"; }, 3000));
}

TEST(MainWindow, SpurAvoidanceToggleSendsNothingAndTheNextStepUsesIt) {
    // A frequency at which spur avoidance changes the frequency plan.
    std::int32_t target = 0;
    // Takes the first whole MHz from 2 to 250 where the PLL 1 choice depends on the spur flag. The
    // assertion below fails the test outright if no such frequency exists.
    for (std::int32_t mhz = 2; mhz <= 250 && target == 0; ++mhz) {
        const std::int32_t f = mhz * 1'000'000;
        if (TavrelHardware::Choose_PLL1_Frequency(f, kTrue) != TavrelHardware::Choose_PLL1_Frequency(f, kFalse))
            target = f;
    }
    ASSERT_NE(target, 0);

    // The twin starts one hertz below the target, flips the flag, then steps to the target. This
    // matches the window pressing digit 0 up from target - 1.
    auto stepPackets = [&](bool spurAvoidance) {
        InstrumentStack twin;
        twin.hardware.Set_Tavrel_Frequency(target - 1);
        const std::size_t twinMark = twin.port.packets.size();
        twin.settings.Set_Spur_Avoidance(spurAvoidance ? kTrue : kFalse);
        twin.hardware.Set_Tavrel_Frequency(target);
        return twin.PacketsSince(twinMark);
    };

    MainScreen s;
    s.rig.hardware.Set_Tavrel_Frequency(target - 1);
    s.OpenQuietly();
    const std::size_t mark = s.Sent();
    s.Menu("mnuSpurAvoidance")->trigger();
    EXPECT_FALSE(s.Menu("mnuSpurAvoidance")->isChecked());
    EXPECT_EQ(s.rig.settings.Spur_Avoidance(), kFalse);
    // Toggling the menu only changes the setting: the packet count is unchanged.
    EXPECT_EQ(s.Sent(), mark);

    s.Press("spnManualDigit", 0, true);
    EXPECT_EQ(s.rig.PacketsSince(mark), stepPackets(false));
    // The two plans must differ in their packets, otherwise the equality above could not tell
    // which flag the step used.
    EXPECT_NE(s.rig.PacketsSince(mark), stepPackets(true));

    s.Menu("mnuSpurAvoidance")->trigger();
    EXPECT_TRUE(s.Menu("mnuSpurAvoidance")->isChecked());
    EXPECT_EQ(s.rig.settings.Spur_Avoidance(), kTrue);
}

TEST(MainWindow, MouseWheelStepsTheDigitUnderThePointer) {
    struct Case {
        const char* target;
        std::vector<int> turns;
        std::int32_t frequency;
        bool sent;
    };
    // Starting from 5,000,000: digit 3 up adds 1,000, and digit 6 down twice gives 3,000,000. Two
    // half-notches of 60 add up to one step of 1, and a lone 50 makes no step and sends nothing.
    // Digit 8 down clamps to 1,000,000 but still sends.
    for (const Case& c : {Case{"lblManualFrequencyDigit(3)", {120}, 5'001'000, true},
                          Case{"lblManualFrequencyDigit(6)", {-240}, 3'000'000, true},
                          Case{"spnManualDigit(0)", {60, 60}, 5'000'001, true},
                          Case{"spnManualDigit(2)", {50}, 5'000'000, false},
                          Case{"spnManualDigit(8)", {-120}, 1'000'000, true}}) {
        SCOPED_TRACE(c.target);
        MainScreen s;
        s.rig.hardware.Set_Tavrel_Frequency(5'000'000);
        frmMain& w = s.OpenQuietly();
        QWidget* target = Find<QWidget>(w, c.target);
        // Over a spin button the turn reaches the arrow under the pointer first.
        if (auto* spin = qobject_cast<SpinButton*>(target)) target = spin->DownButton();
        const std::size_t mark = s.Sent();
        // All turns go to the same point (2, 2) in the target, so for a spin button they reach its
        // down arrow.
        for (int turn : c.turns) Wheel(target, QPoint(2, 2), turn);
        EXPECT_EQ(s.rig.settings.Get_Frequency(), c.frequency);
        EXPECT_EQ(s.Sent() > mark, c.sent);
    }

    // The level label holds three digits: the one above the pointer's spin button steps.
    MainScreen s;
    frmMain& w = s.OpenQuietly();
    QLabel* level = Find<QLabel>(w, "lblManualLevelDisplay");
    auto over = [&](int index) {
        // Takes the x of the chosen level spin button's centre and a y 5 pixels below the label's
        // top, both in the parent's coordinates. It then maps that point into the label, so the
        // pointer sits over the matching digit of the level text.
        const QPoint centre = s.Spin("spnLevelDigit", index)->geometry().center();
        return level->mapFrom(level->parentWidget(), QPoint(centre.x(), level->y() + 5));
    };
    // From 00.0: digit 0 up gives 00.1, and digit 2 down gives 0.1 - 10 = -9.9. Digit 1 up two
    // notches then gives -9.9 + 2 = -7.9.
    Wheel(level, over(0), 120);
    EXPECT_EQ(s.Level(), Regional("00.1"));
    Wheel(level, over(2), -120);
    EXPECT_EQ(s.Level(), Regional("-09.9"));
    Wheel(level, over(1), 240);
    EXPECT_EQ(s.Level(), Regional("-07.9"));
}

TEST(MainWindow, AboutIsBuiltForEveryShowingAndDestroyedAfter) {
    MainScreen s;
    frmMain& w = s.OpenQuietly();
    for (std::uint8_t version : {12, 13}) {
        // The version reply is changed between showings, so a firmware label read at the second
        // showing proves the dialog queried again rather than reusing the first text.
        s.rig.versionReply = Bytes{0x56, version, 0};
        QString firmware;
        WhenModal([&](QDialog& dialog) {
            firmware = Caption(dialog, "lblFirmware");
            QTest::mouseClick(Find<QPushButton>(dialog, "cmdOK"), Qt::LeftButton);
        });
        s.Menu("mnuAbout")->trigger();
        EXPECT_EQ(firmware.toStdString(), Regional(version == 12 ? "Firmware Version: 1.2" : "Firmware Version: 1.3"));
        // After OK, no About dialog remains among the window's children.
        EXPECT_TRUE(w.findChildren<frmAbout*>().isEmpty());
    }
    // One version query per showing, and nothing else, since the poll was stopped.
    EXPECT_EQ(s.rig.Letters(), "VV");
}

TEST(MainWindow, ClosingTheWindowEndsTheProgram) {
    MainScreen s;
    frmMain& w = s.OpenQuietly();
    EXPECT_EQ(s.rig.endProgramCalls, 0);
    w.close();
    // Closing calls the rig's end-of-program hook exactly once.
    EXPECT_EQ(s.rig.endProgramCalls, 1);
}

}  // namespace
}  // namespace kestrane::test

namespace kestrane::test {
namespace {

TEST(SpinButtonControl, HeldArrowRepeatsWithItsIndexAndStopsWhenLetGo) {
    // Index 4 is carried by every signal this button raises.
    SpinButton spin(4);
    spin.resize(25, 41);
    spin.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&spin));
    std::vector<int> ups, downs;
    QObject::connect(&spin, &SpinButton::SpinUp, [&](int index) { ups.push_back(index); });
    QObject::connect(&spin, &SpinButton::SpinDown, [&](int index) { downs.push_back(index); });

    QTest::mouseClick(spin.DownButton(), Qt::LeftButton);
    EXPECT_EQ(downs, std::vector<int>{4});  // one step per click, raised at the press

    QTest::mousePress(spin.UpButton(), Qt::LeftButton);
    EXPECT_EQ(ups.size(), 1u);
    // Holds the arrow past the repeat delay plus five repeat intervals, so at least one repeat
    // must have fired.
    QTest::qWait(SpinButton::kRepeatDelayMs + 5 * SpinButton::kRepeatIntervalMs);
    QTest::mouseRelease(spin.UpButton(), Qt::LeftButton);
    const std::size_t held = ups.size();
    EXPECT_GE(held, 2u);  // at least one repeat while held
    EXPECT_EQ(ups, std::vector<int>(held, 4));
    // Waits three more intervals after the release: no further up step may arrive, and the earlier
    // click's single down step stays alone.
    QTest::qWait(3 * SpinButton::kRepeatIntervalMs);
    EXPECT_EQ(ups.size(), held);
    EXPECT_EQ(downs.size(), 1u);
}

}  // namespace
}  // namespace kestrane::test

namespace kestrane::test {
namespace {

TEST(SpinButtonControl, AHeldArrowNeverStepsInsideTheStepBefore) {
    SpinButton spin(2);
    spin.resize(25, 41);
    spin.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&spin));
    // Each step outlasts the repeat delay and processes pending events at its end, as the
    // window's steps do.
    int depth = 0, deepest = 0, steps = 0;
    // depth counts handlers running at once. Because each handler sleeps past the repeat delay and
    // then runs processEvents, a repeat allowed to fire inside a step would re-enter here and push
    // deepest to 2.
    QObject::connect(&spin, &SpinButton::SpinUp, [&](int) {
        deepest = std::max(deepest, ++depth);
        ++steps;
        std::this_thread::sleep_for(std::chrono::milliseconds(SpinButton::kRepeatDelayMs + 50));
        QCoreApplication::processEvents();
        --depth;
    });
    QTest::mousePress(spin.UpButton(), Qt::LeftButton);
    QTest::qWait(2 * SpinButton::kRepeatDelayMs);
    QTest::mouseRelease(spin.UpButton(), Qt::LeftButton);
    const int held = steps;
    // Waits past the repeat delay and two intervals more, so a repeat still pending at the release
    // would show up as an extra step.
    QTest::qWait(SpinButton::kRepeatDelayMs + 2 * SpinButton::kRepeatIntervalMs);
    EXPECT_GE(held, 2);  // it does repeat while held
    EXPECT_EQ(steps, held) << "no step after the release";
    EXPECT_EQ(deepest, 1);
}

// ---- The instrument's line gone and back ----

// The main window over an instrument found at port 3, address 0, that answers the probe
// as well as the queries, and is programmed with a first frequency as at start.
struct ReplugScreen : MainScreen {
    ReplugScreen() {
        auto queries = rig.port.responder;
        // queries is captured by value, so the wrapper keeps the previous responder rather than
        // calling itself. Packets with '?' as their second byte are probes, and only the one with
        // address byte 0 gets an answer. Everything else goes to the old responder.
        rig.port.responder = [queries](int port, const Bytes& packet) -> std::optional<Bytes> {
            if (packet[1] == '?') {
                if (packet[0] == 0) return Bytes{0xFF, 0x00, 0xAA};
                return std::nullopt;
            }
            return queries(port, packet);
        };
        // The responder is replaced before the port is opened, so whatever Open_Port sends already
        // meets it.
        EXPECT_EQ(rig.link.Open_Port(3, kLineSettings), LINK_OK);
        rig.hardware.Set_Tavrel_Frequency(123'456'789);
    }
    void Unplug() {
        rig.port.Unplug(3);
        // Clears the attempt counts, so counts taken later reflect only what the window does after
        // the unplug.
        rig.port.openAttempts.clear();
    }
    bool ShowsRed() const {
        // Red is judged by the WindowText colour of panel 1's palette, not by its text.
        return window->sbStatus()->Panel(1)->palette().color(QPalette::WindowText) == QColor(Qt::red);
    }
    // What a power-cycled instrument must receive for the current settings: the packets
    // of a first frequency after start.
    std::vector<Bytes> FullProgramming() const {
        // A fresh twin, given the window's level, DAC and spur setting, sets the window's
        // frequency once. Its entire packet list is therefore what a first programming sends.
        InstrumentStack twin;
        twin.settings.Store_Level(rig.settings.Get_Level(), rig.settings.Get_Level_DAC());
        twin.settings.Set_Spur_Avoidance(rig.settings.Spur_Avoidance());
        twin.hardware.Set_Tavrel_Frequency(rig.settings.Get_Frequency());
        return twin.port.packets;
    }
};

TEST(Replug, AHangUpShowsDisconnectedAndEachTickProbesOnceUntilTheInstrumentAnswers) {
    ReplugScreen s;
    frmMain& w = s.OpenQuietly();
    w.lock_timer_Timer();
    EXPECT_EQ(s.Panel(1), " Connected: Com 3:0");
    EXPECT_FALSE(s.ShowsRed());

    // The status query finds the line gone: nothing waits, nothing reaches the wire.
    s.Unplug();
    std::size_t mark = s.Sent();
    const double before = s.rig.clock.now;
    // With the line gone, the tick neither sends nor lets the rig's clock advance, so it does not
    // wait on a reply timeout.
    w.lock_timer_Timer();
    EXPECT_EQ(s.Sent(), mark);
    EXPECT_EQ(s.rig.clock.now, before);
    EXPECT_EQ(s.Panel(1), "Disconnected: Com 3:0");
    EXPECT_TRUE(s.ShowsRed());
    QLabel* panel = w.sbStatus()->Panel(1);
    EXPECT_LE(QFontMetrics(panel->font()).horizontalAdvance(panel->text()), panel->contentsRect().width())
        << "the whole text shows";
    EXPECT_EQ(s.Panel(2), "PLL 0 unLocked");
    EXPECT_EQ(s.Panel(4), "unLeveled");

    // Each tick: one open of the same port, nothing else.
    for (int tick = 1; tick <= 3; ++tick) {
        w.lock_timer_Timer();
        // Each tick adds one open attempt on port 3 and none on any other port: after tick n the
        // map is exactly {3: n}.
        EXPECT_EQ(s.rig.port.openAttempts, (std::map<int, int>{{3, tick}}));
    }
    EXPECT_EQ(s.Sent(), mark);

    // Back but not answering: one probe, its deadline, and closed again.
    s.rig.port.Replug(3);
    auto answering = s.rig.port.responder;
    // With no responder the probe goes unanswered. The window must then leave the port closed and
    // stay Disconnected.
    s.rig.port.responder = nullptr;
    w.lock_timer_Timer();
    EXPECT_EQ(s.rig.Letters(mark), "?");
    EXPECT_EQ(s.Panel(1), "Disconnected: Com 3:0");
    EXPECT_EQ(s.rig.port.open.count(3), 0u);

    // Answering: programmed in full from the current settings, then polled.
    s.rig.port.responder = answering;
    mark = s.Sent();
    w.lock_timer_Timer();
    // The expected list starts with the probe to address 0, whose second byte is '?' (0x3F), then
    // the full programming. The trailing status query is popped off before comparing.
    std::vector<Bytes> expected{{0x00, 0x3F, 0, 0, 0, 0, 0}};
    for (const Bytes& packet : s.FullProgramming()) expected.push_back(packet);
    EXPECT_EQ(s.rig.Letters(mark), "?PNPLS");
    std::vector<Bytes> sent = s.rig.PacketsSince(mark);
    sent.pop_back();  // the status query
    EXPECT_EQ(sent, expected);
    EXPECT_EQ(s.Panel(1), " Connected: Com 3:0");
    EXPECT_FALSE(s.ShowsRed());
    EXPECT_EQ(s.Panel(2), "PLL 0 Locked");

    // The poll goes on as before; the next step sends PLL 1 only if its choice changes.
    mark = s.Sent();
    w.lock_timer_Timer();
    s.Press("spnManualDigit", 0, true);
    EXPECT_EQ(s.rig.Letters(mark), "SPNL");
}

TEST(Replug, AStepWhileDisconnectedChangesTheSettingsAndProbesOnlyInQuietMode) {
    struct Row {
        const char* name;
        bool quiet;
        bool back;
        const char* letters;  // sent by the step
        bool connected;
    };
    // While polling, a step on a dead line only changes the settings and the display. Finding the
    // instrument again is left to the next tick. In quiet mode the step itself makes one open
    // attempt, and if the line is back it probes and programs in full.
    for (const Row& row : {Row{"polling, gone", false, false, "", false},
                           Row{"polling, back: the next tick finds it", false, true, "", false},
                           Row{"quiet, gone", true, false, "", false},
                           Row{"quiet, back", true, true, "?PNPL", true}}) {
        SCOPED_TRACE(row.name);
        ReplugScreen s;
        frmMain& w = s.OpenQuietly();
        if (row.quiet) s.Menu("mnuQuiet")->trigger();
        // Keeps the real timer from ticking during the row in either mode, so only the explicit
        // tick below runs.
        w.lock_timer()->stop();
        s.Unplug();
        w.lock_timer_Timer();  // finds the line gone
        s.rig.port.openAttempts.clear();
        if (row.back) s.rig.port.Replug(3);
        const std::size_t mark = s.Sent();

        s.Press("spnManualDigit", 6, true);
        // Digit 6 up adds 1,000,000: 123,456,789 becomes 124,456,789, whether or not the line is
        // there.
        EXPECT_EQ(s.rig.settings.Get_Frequency(), 124'456'789);
        EXPECT_EQ(s.Digits(), "124,456,789");
        EXPECT_EQ(s.rig.Letters(mark), row.letters);
        EXPECT_EQ(s.rig.port.openAttempts.size(), row.quiet ? 1u : 0u);
        EXPECT_EQ(s.Panel(1), row.connected ? " Connected: Com 3:0" : "Disconnected: Com 3:0");
        if (row.connected) {
            // mark + 1 skips the probe. The rest must equal a first programming at the stepped
            // frequency.
            std::vector<Bytes> sent = s.rig.PacketsSince(mark + 1);
            EXPECT_EQ(sent, s.FullProgramming()) << "the stepped frequency, programmed in full";
        }
    }
}

TEST(Replug, QuietModeTriesNothingUntilItIsLeft) {
    ReplugScreen s;
    frmMain& w = s.Open();
    s.Unplug();
    s.Menu("mnuQuiet")->trigger();
    // The menu stops the timer, so this direct call stands in for a tick that was already queued.
    w.lock_timer_Timer();  // a tick already on its way finds the line gone
    ASSERT_EQ(s.Panel(1), "Disconnected: Com 3:0");
    s.rig.port.Replug(3);
    s.rig.port.openAttempts.clear();
    QTest::qWait(1300);  // longer than one poll interval
    EXPECT_TRUE(s.rig.port.openAttempts.empty());

    s.Menu("mnuQuiet")->trigger();
    EXPECT_TRUE(QTest::qWaitFor([&] { return s.Panel(1) == " Connected: Com 3:0"; }, 3000));
    // Exactly one open attempt: the first tick after leaving quiet mode reconnects.
    EXPECT_EQ(s.rig.port.openAttempts, (std::map<int, int>{{3, 1}}));
}

// ---- One step per press ----

TEST(MainWindow, APressAndReleaseDuringASlowStepIsOneStep) {
    MainScreen s;
    s.rig.hardware.Set_Tavrel_Frequency(2'000'000);
    s.OpenQuietly();
    // The first step holds the window longer than the arrow's repeat delay, as a slow or
    // vanished instrument does; the arrow is let go only after it.
    bool slowed = false;
    // Only the first level packet sleeps, for longer than the repeat delay. The step is still
    // running when the arrow's repeat would fire, and the release is handled only after the step.
    s.rig.port.onPacket = [&](const Bytes& packet) {
        if (packet[1] != 'L' || slowed) return;
        slowed = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(SpinButton::kRepeatDelayMs + 200));
    };
    const std::int32_t start = s.rig.settings.Get_Frequency();
    const std::size_t mark = s.Sent();
    SpinButton* spin = s.Spin("spnManualDigit", 6);
    QTest::mousePress(spin->UpButton(), Qt::LeftButton);
    QTest::mouseRelease(spin->UpButton(), Qt::LeftButton);
    QTest::qWait(SpinButton::kRepeatDelayMs + 3 * SpinButton::kRepeatIntervalMs);

    EXPECT_TRUE(slowed);
    // One step of digit 6, so only one PNL sequence goes out, and the tuner's queue reports not
    // busy afterwards.
    EXPECT_EQ(s.rig.settings.Get_Frequency(), start + 1'000'000);
    EXPECT_EQ(s.rig.Letters(mark), "PNL");
    EXPECT_FALSE(s.rig.tuner.Queue().Busy());
}

TEST(MainWindow, APressOnAnotherArrowDuringAStepIsTakenAfterIt) {
    MainScreen s;
    s.rig.hardware.Set_Tavrel_Frequency(2'000'000);
    s.OpenQuietly();
    // While the first step sends, the user clicks the 1 kHz arrow: the press and release
    // reach the window in the events the first step processes at its end.
    QToolButton* other = s.Spin("spnManualDigit", 3)->UpButton();
    bool clicked = false;
    s.rig.port.onPacket = [&](const Bytes& packet) {
        if (packet[1] != 'L' || clicked) return;
        clicked = true;
        // Posted events wait in Qt's queue, which also takes ownership of them. They are delivered
        // when the first step processes events at its end.
        const QPointF at = QRectF(other->rect()).center();
        for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease})
            QCoreApplication::postEvent(other, new QMouseEvent(type, at, other->mapToGlobal(at), Qt::LeftButton,
                                                               type == QEvent::MouseButtonPress ? Qt::LeftButton
                                                                                                : Qt::NoButton,
                                                               Qt::NoModifier));
    };
    const std::size_t mark = s.Sent();
    s.Press("spnManualDigit", 6, true);
    QTest::qWait(SpinButton::kRepeatDelayMs + 2 * SpinButton::kRepeatIntervalMs);

    EXPECT_TRUE(clicked);
    // 2,000,000 plus 1,000,000 from digit 6, then plus 1,000 from digit 3, gives 3,001,000. Each
    // step sends its own PNL.
    EXPECT_EQ(s.rig.settings.Get_Frequency(), 3'001'000);
    EXPECT_EQ(s.Digits(), "003,001,000");
    EXPECT_EQ(s.rig.Letters(mark), "PNLPNL");
}

// What reaches the user, in order: each packet on the line by its command letter, and
// each new frequency once all nine digits have been painted showing it.
class Timeline final : public QObject {
public:
    explicit Timeline(MainScreen& s) {
        for (int k = 0; k < frmMain::kFrequencyDigits; ++k) {
            digits_[k] = Find<QLabel>(*s.window, QStringLiteral("lblManualFrequencyDigit(%1)").arg(k));
            digits_[k]->installEventFilter(this);
        }
        // Records each packet's second byte as a one-letter entry, in send order, next to the
        // painted frequencies.
        s.rig.port.onPacket = [this](const Bytes& packet) { seen.push_back(std::string(1, static_cast<char>(packet[1]))); };
    }
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Returns false in every case, so the label still paints. Only paint events are looked at.
        if (event->type() != QEvent::Paint) return false;
        // The text is taken at paint time, so it is what the label is about to show, not whatever
        // it holds later.
        painted_[watched] = static_cast<QLabel*>(watched)->text();
        std::string value;
        for (int k = frmMain::kFrequencyDigits - 1; k >= 0; --k) value += painted_[digits_[k]].toStdString();
        if (value != shown_) {
            shown_ = value;
            // The joined text reaches nine characters only once every label has painted a
            // one-character digit. A frequency is recorded just when all nine are on screen and
            // the joined value differs from the last one seen.
            if (value.size() == frmMain::kFrequencyDigits) seen.push_back(value);
        }
        return false;
    }
    std::vector<std::string> seen;

private:
    // Indexed by digit, with 0 as least significant. painted_ holds each label's last painted
    // text, and shown_ holds the last joined value compared against.
    std::array<QLabel*, frmMain::kFrequencyDigits> digits_{};
    std::map<QObject*, QString> painted_;
    std::string shown_;
};

// A change, and a press on a spin button that was already waiting when it started: the
// change goes out and is shown whole before anything of the press reaches the line, and
// the press then goes out and is shown in turn.
TEST(MainWindow, AChangeIsOnTheLineAndShownBeforeAnInputThatWaitedForIt) {
    struct Case {
        std::int32_t from, to;
    };
    for (Case c : {Case{1'000'000, 123'456'789}, Case{2'000'000, 2'000'001}, Case{250'000'000, 1'000'000}}) {
        SCOPED_TRACE(std::to_string(c.from) + " -> " + std::to_string(c.to));
        MainScreen s;
        s.rig.hardware.Set_Tavrel_Frequency(c.from);
        s.OpenQuietly();
        // Delivers events left over from opening, so the Timeline installed later starts from a
        // settled screen.
        QCoreApplication::processEvents();
        // The same two changes on an instrument of their own, for their packets.
        InstrumentStack twin;
        twin.hardware.Set_Tavrel_Frequency(c.from);
        std::size_t mark = twin.port.packets.size();
        twin.hardware.Set_Tavrel_Frequency(c.to);
        const std::string change = twin.Letters(mark);
        mark = twin.port.packets.size();
        // The press steps digit 3 by 1,000 and clamps at 250,000,000. For example, 250,000,000 to
        // 1,000,000 is followed by 1,001,000.
        const std::int32_t after = std::min(c.to + 1'000, 250'000'000);
        twin.hardware.Set_Tavrel_Frequency(after);
        const std::string press = twin.Letters(mark);

        std::vector<std::string> expected;
        for (char letter : change) expected.emplace_back(1, letter);
        // The frequency is expected in the nine-character form that the Timeline builds from the
        // digit labels.
        expected.push_back(FormatNumber(c.to, "000000000", '.'));
        for (char letter : press) expected.emplace_back(1, letter);
        expected.push_back(FormatNumber(after, "000000000", '.'));

        Timeline timeline(s);
        // Queued, so the press is already waiting in the event loop when Apply_Frequency starts.
        // It can only run when that change processes events.
        QMetaObject::invokeMethod(s.window.get(), [&] { s.Press("spnManualDigit", 3, true); }, Qt::QueuedConnection);
        s.rig.tuner.Apply_Frequency(c.to);
        (void)QTest::qWaitFor([&] { return timeline.seen.size() >= expected.size(); }, 2000);
        EXPECT_EQ(timeline.seen, expected);
    }
}

}  // namespace
}  // namespace kestrane::test
