// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The program's entry and exit: the search for the instrument behind the splash window,
// restoring the stored settings, opening the main window, and the orderly shutdown.
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

class QWidget;

namespace kestrane {

class CalibrationDialog;
class Clock;
class ErrorLogging;
class IniFile;
class InstrumentSettings;
class SerialModule;
class TavrelHardware;
class TerminationSignals;
class UserDialogs;
class frmSplash;

class Startup {
public:
    // Creates (and so loads) the main window, hidden.
    using MainWindowLoader = std::function<std::unique_ptr<QWidget>()>;
    // Ends the process with the given exit code; does not return in the program.
    using ProcessExit = std::function<void(int)>;

    Startup(ErrorLogging& log, InstrumentSettings& settings, SerialModule& link, TavrelHardware& hardware,
            IniFile& ini, CalibrationDialog& calibration, Clock& clock, UserDialogs& dialogs,
            MainWindowLoader loadMainWindow, ProcessExit exitProcess);
    ~Startup();

    // Runs the start-up sequence and returns with the main window shown. When the user
    // gives up the search, the process ends from here (false is returned only when the
    // injected exit returns, as in tests).
    bool Main();
    // Closes the port, writes the settings file, logs "Normal Termination", closes the
    // log and ends the process. Each step runs even when the one before failed. What
    // was set with Set_Before_End runs first.
    void End_Program();
    // Runs at the start of End_Program (a sweep stopped, the program's own settings
    // stored).
    void Set_Before_End(std::function<void()> beforeEnd) { beforeEnd_ = std::move(beforeEnd); }
    // The end before the main window exists, as Cancel in the search ends: the port of
    // an instrument already found is closed, the log closed, the process ended; no
    // settings are written and no "Normal Termination" is logged.
    void End_Before_Running();
    // Where the reasons of a failed search are written too, one line each; standard
    // error unless set otherwise (nullptr writes nothing).
    void Set_Error_Output(std::FILE* output) { errorOutput_ = output; }
    // Once the instrument is found its port is open: from then until Main returns, these
    // signals are held, so that one ends the program in order (see TerminationSignals).
    void Hold_Signals_Once_Found(TerminationSignals& termination) { signals_ = &termination; }

    QWidget* MainWindow() const { return mainWindow_.get(); }

    static constexpr const char* kNotFoundTitle = "Startup: Cound not find hardware";
    static constexpr const char* kNotFoundText =
        "Cound not find the Kestrane on any RS232 COM port in this system. Make sure that the Kestrane is "
        "connected to a valid RS232 port and that the hardware is on. If the Kestrane is connected to a valid "
        "port then, cycle it's power and press RETRY to rerun this program. Press CANCEL to end the program now.";

private:
    ErrorLogging& log_;
    InstrumentSettings& settings_;
    SerialModule& link_;
    TavrelHardware& hardware_;
    IniFile& ini_;
    CalibrationDialog& calibration_;
    Clock& clock_;
    UserDialogs& dialogs_;
    MainWindowLoader loadMainWindow_;
    ProcessExit exitProcess_;
    std::function<void()> beforeEnd_;
    std::unique_ptr<frmSplash> splash_;
    std::unique_ptr<QWidget> mainWindow_;
    std::FILE* errorOutput_ = stderr;
    bool found_ = false;  // the search found the instrument, whose port is open
    TerminationSignals* signals_ = nullptr;

    void Print_Lines(const std::string& lines) const;
};

}  // namespace kestrane
