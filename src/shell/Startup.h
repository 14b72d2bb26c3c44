#pragma once
// The program's entry and exit: the search for the instrument behind the splash window,
// restoring the stored settings, opening the main window, and the orderly shutdown.
#include <functional>
#include <memory>

class QWidget;

namespace kestrane {

class CalibrationDialog;
class Clock;
class ErrorLogging;
class IniFile;
class InstrumentSettings;
class SerialModule;
class TavrelHardware;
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
    // log and ends the process. Each step runs even when the one before failed.
    void End_Program();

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
    std::unique_ptr<frmSplash> splash_;
    std::unique_ptr<QWidget> mainWindow_;
};

}  // namespace kestrane
