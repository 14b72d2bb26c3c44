// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The main window: the output frequency as nine digits and the level with one decimal,
// a spin button under each digit that steps it and programs the instrument at once, a
// status bar with the connection and, once a second, the PLL lock and level state, and
// the menus for spur avoidance, quiet mode, the calibration dialog and the About dialog.
// Closing the window ends the program through the end-program callback.
//
// The window changes nothing itself: every step, key, typed value and re-programming is
// a job of the control core's queue (Tuner), and the core tells the window what to show
// through the TunerView procedures. A step that comes while a change runs (in the events
// its display procedure processes) therefore waits for it.
//
// When the instrument's line has gone, panel 1 says so in red; each tick of lock_timer
// then asks the core to probe for the instrument instead of polling it.
//
// Controls carry their names as object names; the controls of an indexed group carry
// the name and the index in parentheses: "fraManual", "Label1" .. "Label3", "Label7",
// "Label10", "Label11", "lblManualFrequencyDigit(0)" .. "(8)", "spnManualDigit(0)" ..
// "(8)", "lblManualLevelDisplay", "spnLevelDigit(0)" .. "(2)", "lblLevelDac",
// "lblUncalibrated", "sbStatus", "lock_timer", "mnuMode", "mnuSpurAvoidance", "mnuQuiet",
// "mnuRemote", "mnuTopCalibrate", "mnuCalibrate", "mnuAbout", "lblRemote", "lblSweep",
// "lblOffsets".
//
// Each row of digits (DigitRow) has its spin buttons and, for the keyboard, a cell over
// each digit that takes the focus: "digFrequency(0)" .. "(8)" in "rowFrequency", which
// lies over the nine digits, and "digLevel(0)" .. "(2)" over the tens, units and tenths
// of "lblManualLevelDisplay"; Tab goes from row to row. Ctrl+F and Ctrl+L (or a
// double-click on a digit) open a box for typing a value, "txtFrequencyEntry" or
// "txtLevelEntry". Every change goes through the core. Digits, rows, spin buttons and
// status panels carry accessible names and values in words.
#include <QMainWindow>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>

#include "control/Tuner.h"

class QAction;
class QGroupBox;
class QLabel;
class QMenu;
class QTimer;

namespace kestrane {

class CalibrationDialog;
class DigitRow;
class PanelStatusBar;
class ValueEntry;
class SystemInfoLauncher;
class UserDialogs;

class frmMain : public QMainWindow, public TunerView {
    Q_OBJECT
public:
    static constexpr int kFrequencyDigits = 9;
    static constexpr int kLevelDigits = 3;
    static constexpr int kTimerIntervalMs = 1000;

    // Creates the window hidden, starts lock_timer and runs the load steps (connection
    // text, frequency and level shown; this first asks the calibration dialog for its
    // state, which creates that dialog). The caller shows the window. `endProgram` runs
    // when the user closes the window; in the program it ends the process.
    // The window is the core's view while it lives.
    frmMain(Tuner& tuner, CalibrationDialog& calibration, UserDialogs& dialogs, SystemInfoLauncher& systemInfo,
            std::function<void()> endProgram, QWidget* parent = nullptr);
    ~frmMain() override;

    // TunerView.
    void Show_Frequency(std::int64_t frequency) override;
    void Show_Level(float level) override;
    void Show_Connection(bool connected, std::int16_t port, std::int16_t address) override;
    // The menu item's tick follows the setting.
    void Show_Spur_Avoidance(bool on) override;
    // Offsets, a multiplier or a level limit in force are said plainly in the frame
    // ("lblOffsets"); the digits and the level then show the values at the device.
    void Show_Offsets(const generator::Offsets& offsets) override;

    // A running sweep's mark in the frame ("lblSweep"); an empty text hides it.
    void Show_Sweep(const QString& mark);
    // Typed frequencies go through `snap` (the channel step's raster) before they are set.
    void Set_Frequency_Snap(std::function<double(double)> snap) { frequencySnap_ = std::move(snap); }

    // Remote control: `remoteSwitch` starts (true) or stops (false) it when the user
    // picks "Remote Control" and returns whether it now listens; the item's tick shows
    // that. Show_Remote_State sets the tick when remote control started by itself.
    void Set_Remote_Switch(std::function<bool(bool on)> remoteSwitch) { remoteSwitch_ = std::move(remoteSwitch); }
    void Show_Remote_State(bool listening);
    // A remote client's lockout: while locked, changes made by hand (spin buttons, wheel,
    // keys, typed values, assistive tools, spur avoidance, calibration) are refused and a
    // plain "Remote" mark shows in the frame; nothing else moves. Remote changes go on.
    void Show_Remote_Lockout(bool locked) override;
    bool Remote_Lockout() const { return tuner_.Local_Lockout(); }

    // The boxes for typing a frequency (Ctrl+F) or a level (Ctrl+L). Each opens over its
    // row with the value shown, and returns the focus to the digit that had it.
    void Open_Frequency_Entry();
    void Open_Level_Entry();

    PanelStatusBar* sbStatus() const { return sbStatus_; }
    QTimer* lock_timer() const { return lock_timer_; }

    // Event handlers.
    void lock_timer_Timer();
    void mnuSpurAvoidance_Click();
    void mnuQuiet_Click();
    void mnuRemote_Click();
    void mnuCalibrate_Click();
    void mnuAbout_Click();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void Build_Controls();
    void Build_Menus();
    void Form_Load();
    void Build_Keyboard();
    void Build_Accessibility();
    void Announce_Frequency(const std::array<QString, kFrequencyDigits>& before);
    void Announce_Level(const QString& before, float level);
    // A change made by hand, through the core's queue: now, or after the running one.
    void Run_Change(std::function<void()> change, bool heldKey = false);

    Tuner& tuner_;
    CalibrationDialog& calibration_;
    UserDialogs& dialogs_;
    SystemInfoLauncher& systemInfo_;
    std::function<void()> endProgram_;
    std::function<bool(bool)> remoteSwitch_;
    std::function<double(double)> frequencySnap_;
    std::optional<bool> shownConnected_;  // what panel 1 shows, once it shows anything
    QString describedLevel_;              // the level text the level's description was made for

    QGroupBox* fraManual_ = nullptr;
    std::array<QLabel*, kFrequencyDigits> lblManualFrequencyDigit_{};
    QLabel* lblManualLevelDisplay_ = nullptr;
    QWidget* rowFrequency_ = nullptr;
    DigitRow* frequencyRow_ = nullptr;
    DigitRow* levelRow_ = nullptr;
    ValueEntry* txtFrequencyEntry_ = nullptr;
    ValueEntry* txtLevelEntry_ = nullptr;
    QLabel* lblLevelDac_ = nullptr;
    QLabel* lblUncalibrated_ = nullptr;
    QLabel* lblRemote_ = nullptr;
    QLabel* lblSweep_ = nullptr;
    QLabel* lblOffsets_ = nullptr;
    PanelStatusBar* sbStatus_ = nullptr;
    QTimer* lock_timer_ = nullptr;
    QAction* mnuSpurAvoidance_ = nullptr;
    QAction* mnuQuiet_ = nullptr;
    QAction* mnuRemote_ = nullptr;
    QAction* mnuCalibrate_ = nullptr;
    QAction* mnuAbout_ = nullptr;
};

}  // namespace kestrane
