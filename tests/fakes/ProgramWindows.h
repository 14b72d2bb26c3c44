// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The program's objects with its windows, as main.cpp builds them: ProgramGraph plus the
// calibration dialog (hidden until used) and the main window, made on request. The
// system-information tool only counts its starts. Needs a QApplication.
#include <memory>
#include <string>
#include <utility>

#include "tests/fakes/ProgramGraph.h"
#include "ui/SystemInfoLauncher.h"
#include "ui/frmCalibration.h"
#include "ui/frmMain.h"

namespace kestrane::test {

class RecordingLauncher final : public SystemInfoLauncher {
public:
    bool Start_System_Info() override {
        ++starts;
        return available;
    }
    bool available = true;
    int starts = 0;
};

struct ProgramWindows : ProgramGraph {
    ProgramWindows(SerialPort& port, Clock& clock, UserDialogs& dialogs,
                   std::string logFolder = "/nonexistent-kestrane-folder")
        : ProgramGraph(port, clock, dialogs, std::move(logFolder)), calibration(settings, dialogs),
          dialogs_(dialogs) {}

    // A new main window over this graph; closing it counts in endProgramCalls instead of
    // ending the process.
    std::unique_ptr<frmMain> MakeMain() {
        return std::make_unique<frmMain>(tuner, calibration, dialogs_, systemInfo, [this] { ++endProgramCalls; });
    }

    CalibrationDialog calibration;
    RecordingLauncher systemInfo;
    int endProgramCalls = 0;

private:
    UserDialogs& dialogs_;
};

}  // namespace kestrane::test
