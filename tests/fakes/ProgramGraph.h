// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The program's objects wired as main.cpp wires them, for tests and benchmarks: the event
// log, the instrument settings, the link, the instrument and the control core, over a
// serial port, a clock and message boxes that the caller owns. The settings start at
// their defaults. ProgramWindows (ProgramWindows.h) adds the windows.
//
// A rig derives from the platform it needs first, then from the graph, so that the
// platform exists before the graph is built over it:
//     struct Rig : FakePlatform, ProgramGraph {
//         Rig() : ProgramGraph(port, clock, dialogs) {}
//     };
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>

#include "common/Clock.h"
#include "control/Tuner.h"
#include "instrument/TavrelHardware.h"
#include "link/PortMap.h"
#include "link/QtSerialPortAdapter.h"
#include "link/SerialModule.h"
#include "log/ErrorLogging.h"
#include "tests/fakes/FakeClock.h"
#include "tests/fakes/FakeDialogs.h"
#include "tests/fakes/FakeSerialPort.h"

namespace kestrane::test {

// A scripted line and clock, and message boxes that record what they show.
struct FakePlatform {
    FakeClock clock;
    FakeSerialPort port{clock};
    FakeDialogs dialogs;
};

// The real serial adapter with port 1 mapped to `device` (a simulated instrument's
// pseudo-terminal) and every other port to none, on the real clock. The device may be
// set after construction: the map reads it at each open.
struct SimulatedLine {
    explicit SimulatedLine(std::string devicePath = {}) : device(std::move(devicePath)) {}
    std::string device;
    PortMap map{[this](int port) -> std::optional<std::string> { return port == 1 ? device : ""; }};
    QtSerialPortAdapter port{map};
    SteadyClock clock;
};

struct ProgramGraph {
    // The log writes nothing until Open_Log, or until start-up opens it in logFolder.
    ProgramGraph(SerialPort& port, Clock& clock, UserDialogs& dialogs,
                 std::string logFolder = "/nonexistent-kestrane-folder")
        : log(std::move(logFolder)), link(port, clock, log), hardware(settings, link, log, dialogs),
          tuner(hardware, dialogs) {
        settings.Initialize_Hardware_Settings();
    }
    ProgramGraph(const ProgramGraph&) = delete;
    ProgramGraph& operator=(const ProgramGraph&) = delete;

    // Opens Tavrel.log anew in `folder`; its path.
    std::string Open_Log(const std::filesystem::path& folder) {
        const std::string path = (folder / "Tavrel.log").string();
        log.Open_Log_File(path);
        return path;
    }

    // As start-up's search pass: from the defaults, and where the instrument answered
    // stored in the settings. The port, or 0 when nothing answered.
    std::int16_t Find_Instrument() {
        settings.Initialize_Hardware_Settings();
        const std::int16_t found = link.Find_Hardware();
        if (found != 0) {
            settings.Set_Comm_Port(found);
            settings.Set_Device_Address(link.Found_Address());
        }
        return found;
    }

    ErrorLogging log;
    InstrumentSettings settings;
    SerialModule link;
    TavrelHardware hardware;
    Tuner tuner;
};

}  // namespace kestrane::test
