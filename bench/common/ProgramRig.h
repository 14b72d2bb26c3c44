// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the in-process benchmarks of the running program share: the program's objects as
// the tests build them (tests/fakes), with the real serial adapter on port 1 mapped to a
// simulated instrument, message boxes that only print and no log file; the CPU clocks
// the benchmarks read, and the percentiles they report.
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/UserDialogs.h"
#include "tests/fakes/ProgramWindows.h"
#include "tools/instrument-sim/InstrumentSim.h"

namespace kestrane::bench {

class SilentDialogs final : public UserDialogs {
public:
    void ShowMessage(const std::string& text, const std::string& title, MessageIcon) override {
        std::fprintf(stderr, "message: %s: %s\n", title.c_str(), text.c_str());
    }
    RetryCancelAnswer AskRetryCancel(const std::string&, const std::string&, const std::string&) override {
        return RetryCancelAnswer::Cancel;
    }
};

inline double CpuSeconds(clockid_t clock) {
    timespec ts{};
    clock_gettime(clock, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

inline double ThreadCpuSeconds() { return CpuSeconds(CLOCK_THREAD_CPUTIME_ID); }

inline double ProcessCpuSeconds() { return CpuSeconds(CLOCK_PROCESS_CPUTIME_ID); }

// The share of one core that `clock` (this thread by default) takes while only the event
// loop runs for `seconds`, as in the program: only the window's own timers wake it.
inline double EventLoopCpuShare(double seconds, clockid_t clock = CLOCK_THREAD_CPUTIME_ID) {
    const double cpu0 = CpuSeconds(clock);
    QElapsedTimer wall;
    wall.start();
    QEventLoop loop;
    QTimer::singleShot(static_cast<int>(seconds * 1000), &loop, &QEventLoop::quit);
    loop.exec();
    return (CpuSeconds(clock) - cpu0) / (wall.elapsed() / 1000.0);
}

// The value below which the share `p` (0..1) of `values` lies: the nearest one below.
inline double Percentile(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    return values[static_cast<std::size_t>(p * (values.size() - 1))];
}

// Starts the simulated instrument on a pseudo-terminal; its device path, or empty (with
// a line on stderr) when it cannot start.
inline std::string StartInstrument(sim::InstrumentSim& instrument) {
    std::string error;
    if (!instrument.Start(&error)) {
        std::fprintf(stderr, "simulator: %s\n", error.c_str());
        return {};
    }
    return instrument.SlavePath();
}

// The message boxes print, so that a box that should not come up shows in the output.
struct BenchLine : test::SimulatedLine {
    using SimulatedLine::SimulatedLine;
    SilentDialogs dialogs;
};

// The program found at `device` behind port 1, programmed to 100 MHz and 0 dBm, its main
// window shown by Start(). No log file.
struct ProgramRig : BenchLine, test::ProgramWindows {
    explicit ProgramRig(std::string device_path)
        : BenchLine(std::move(device_path)), ProgramWindows(port, clock, dialogs) {}

    // Searches, programs and shows the window; false, with a line on stderr, when the
    // instrument does not answer.
    bool Start() {
        if (Find_Instrument() != 1) {
            std::fprintf(stderr, "instrument not found at %s\n", device.c_str());
            return false;
        }
        hardware.Apply_Startup_Settings({100'000'000, 0.0f, 0.0f});
        window = MakeMain();
        window->show();
        return true;
    }

    std::unique_ptr<frmMain> window;
};

}  // namespace kestrane::bench
