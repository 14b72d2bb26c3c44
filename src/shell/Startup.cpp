// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/Startup.h"

#include <QWidget>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <sstream>
#include <vector>

#include "common/Clock.h"
#include "common/UserDialogs.h"
#include "instrument/InstrumentSettings.h"
#include "instrument/TavrelHardware.h"
#include "link/SerialModule.h"
#include "settings/IniFile.h"
#include "log/ErrorLogging.h"
#include "shell/TerminationSignals.h"
#include "shell/frmSplash.h"
#include "ui/frmCalibration.h"

namespace kestrane {

Startup::Startup(ErrorLogging& log, InstrumentSettings& settings, SerialModule& link, TavrelHardware& hardware,
                 IniFile& ini, CalibrationDialog& calibration, Clock& clock, UserDialogs& dialogs,
                 MainWindowLoader loadMainWindow, ProcessExit exitProcess)
    : log_(log),
      settings_(settings),
      link_(link),
      hardware_(hardware),
      ini_(ini),
      calibration_(calibration),
      clock_(clock),
      dialogs_(dialogs),
      loadMainWindow_(std::move(loadMainWindow)),
      exitProcess_(std::move(exitProcess)) {}

Startup::~Startup() = default;

bool Startup::Main() {
    log_.Open_Log_File(log_.Log_File_Path("Tavrel.log"));

    // Search passes until the instrument answers or the user gives up. Each pass starts
    // from the defaults, and the two pauses give the instrument time after power-up.
    for (;;) {
        if (!splash_) splash_ = std::make_unique<frmSplash>();
        splash_->ClearAttempt();
        splash_->ShowNow();
        splash_->SetSplashStatus("Initializing...");
        settings_.Initialize_Hardware_Settings();
        Pause(clock_, 0.25);
        splash_->SetSplashStatus("Looking for the Kestrane on COM ports 1-16");
        Pause(clock_, 0.5);
        // The search blocks for up to 32 s; the splash follows it attempt by attempt and
        // keeps painting while the search waits for replies.
        frmSplash& splash = *splash_;
        link_.Set_Search_Progress({[&splash](int port, int address) { splash.ShowAttempt(port, address); },
                                   [&splash] { splash.RepaintNow(); }});
        const std::int16_t found = link_.Find_Hardware();
        link_.Set_Search_Progress({});
        if (found != 0) {
            // Where the instrument answered, for every later packet and for replug.
            settings_.Set_Comm_Port(found);
            settings_.Set_Device_Address(link_.Found_Address());
            found_ = true;
            break;
        }

        log_.Write_Log("Main():Did not find hardware on any port or address");
        splash_->SetSplashStatus("Error finding hardware...");
        // The box's text stays as it is; why each port was refused is in its details,
        // open from the start when the fix is the user's own (a group to join), and on
        // standard error for a user who started the program from a terminal.
        const std::vector<PortRefusal>& refusals = link_.Port_Refusals();
        const std::string details = RefusalDetails(refusals);
        Print_Lines(details);
        const bool denied = std::any_of(refusals.begin(), refusals.end(), [](const PortRefusal& refusal) {
            return refusal.kind == PortRefusalKind::PermissionDenied;
        });
        const RetryCancelAnswer answer = denied
                                             ? dialogs_.AskRetryCancelDetailsOpen(kNotFoundText, kNotFoundTitle, details)
                                             : dialogs_.AskRetryCancel(kNotFoundText, kNotFoundTitle, details);
        if (answer == RetryCancelAnswer::Cancel) {
            End_Before_Running();
            return false;
        }
    }

    std::optional<HeldSignals> held;
    if (signals_) held.emplace(*signals_);
    calibration_.Initialize_Cal_State();
    ini_.Read_Ini_File();
    hardware_.Apply_Startup_Settings(ini_.Startup_Values());
    splash_.reset();
    mainWindow_ = loadMainWindow_();
    mainWindow_->show();
    return true;
}

void Startup::End_Before_Running() {
    // Nothing to close when every port was refused; the port of a found instrument, so
    // that the next run finds it free.
    if (found_) link_.Close_Port(settings_.Get_Comm_Port());
    log_.Close_Log_File();
    exitProcess_(0);
}

void Startup::Print_Lines(const std::string& lines) const {
    if (!errorOutput_) return;
    std::istringstream in(lines);
    for (std::string line; std::getline(in, line);) std::fprintf(errorOutput_, "kestrane: %s\n", line.c_str());
    std::fflush(errorOutput_);
}

void Startup::End_Program() {
    if (beforeEnd_) beforeEnd_();
    link_.Close_Port(settings_.Get_Comm_Port());
    ini_.Write_Ini_File();
    log_.Write_Log("Normal Termination");
    log_.Close_Log_File();
    exitProcess_(0);
}

}  // namespace kestrane
