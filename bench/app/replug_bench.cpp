// SPDX-License-Identifier: GPL-3.0-or-later
// Unplugging and plugging back the instrument, measured in-process with the real serial
// adapter against the simulated instrument on a pseudo-terminal published under one
// name, as a USB adapter's device name is:
//   1. unplug to "Disconnected" shown: from the simulator's hang-up until panel 1 of the
//      main window reads the disconnected text;
//   2. CPU of the process while disconnected with the poll on, against the same window
//      idling with the instrument answering (the baseline, measured in the same run);
//   3. replug to the first 'L': from a new simulator appearing under the same name until
//      it has read the 'L' packet of the full reprogramming.
// Goal for 1 and 3: one poll tick plus the 0.5 s probe deadline. Goal for 2: <= 2 %.
// Usage: replug_bench [seconds per CPU run, default 30] [replugs, default 5]
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "bench/common/ProgramRig.h"
#include "tools/instrument-sim/InstrumentSim.h"
#include "ui/PanelStatusBar.h"

using namespace kestrane;
using namespace kestrane::bench;
using Steady = std::chrono::steady_clock;

namespace {

double Seconds(Steady::time_point from, Steady::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

void Report(const char* what, std::vector<double> values) {
    std::sort(values.begin(), values.end());
    double sum = 0;
    for (double v : values) sum += v;
    std::printf("%s: median %.3f s, mean %.3f s, min %.3f s, max %.3f s over %zu runs (goal <= 1.5 s)\n", what,
                values[values.size() / 2], sum / values.size(), values.front(), values.back(), values.size());
}

// A simulator under `path` that notes when it hangs up and when it reads an 'L' packet.
struct TimedSim {
    explicit TimedSim(const std::string& path) {
        sim.SetLineHandler([this](const std::string& line) {
            if (line.rfind("hung up", 0) == 0) hungUpAt = Steady::now().time_since_epoch().count();
            if (line.rfind("rx ", 0) == 0 && line.size() > 6 && line.substr(6, 2) == "4C" && levelAt == 0)
                levelAt = Steady::now().time_since_epoch().count();
        });
        std::string error;
        if (!sim.Start(&error) || !sim.PublishLink(path, &error)) {
            std::fprintf(stderr, "simulator: %s\n", error.c_str());
            std::exit(1);
        }
        appearedAt = Steady::now();
    }
    static Steady::time_point At(const std::atomic<Steady::rep>& ticks) {
        return Steady::time_point(Steady::duration(ticks.load()));
    }
    sim::InstrumentSim sim;
    Steady::time_point appearedAt;
    std::atomic<Steady::rep> hungUpAt{0}, levelAt{0};
};

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    const double cpuSeconds = argc > 1 ? std::stod(argv[1]) : 30.0;
    const int replugs = argc > 2 ? std::stoi(argv[2]) : 5;

    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("kestrane-replug-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const std::string device = (folder / "instrument").string();
    auto instrument = std::make_unique<TimedSim>(device);

    bench::ProgramRig program(device);
    if (!program.Start()) return 1;
    frmMain& window = *program.window;
    auto disconnected = [&] { return window.sbStatus()->PanelText(1).startsWith("Disconnected"); };

    const double connectedShare = EventLoopCpuShare(cpuSeconds, CLOCK_PROCESS_CPUTIME_ID);
    std::vector<double> unplugTimes, replugTimes;
    double disconnectedShare = -1;
    for (int run = 0; run < replugs; ++run) {
        // Unplug at a random moment of the tick: the device goes with the next packet.
        QTest::qWait(100 + 137 * run % 900);
        sim::SimOptions options = instrument->sim.Options();
        options.hangupAfter = 1;
        instrument->sim.SetOptions(options);
        if (!QTest::qWaitFor(disconnected, 5000) || instrument->hungUpAt == 0) {
            std::fprintf(stderr, "run %d: the loss was not shown\n", run);
            return 1;
        }
        const Steady::time_point shown = Steady::now();
        unplugTimes.push_back(Seconds(TimedSim::At(instrument->hungUpAt), shown));
        instrument->sim.Stop();
        if (run == 0) disconnectedShare = EventLoopCpuShare(cpuSeconds, CLOCK_PROCESS_CPUTIME_ID);

        QTest::qWait(100 + 211 * run % 900);
        instrument = std::make_unique<TimedSim>(device);
        if (!QTest::qWaitFor([&] { return instrument->levelAt != 0 && !disconnected(); }, 5000)) {
            std::fprintf(stderr, "run %d: the instrument was not programmed again\n", run);
            return 1;
        }
        replugTimes.push_back(Seconds(instrument->appearedAt, TimedSim::At(instrument->levelAt)));
    }
    Report("unplug to \"Disconnected\" shown", unplugTimes);
    Report("replug to first 'L' at the new instrument", replugTimes);
    std::printf("process CPU over %.0f s: connected and polled %.3f %% of one core; disconnected %.3f %% "
                "(ratio %.2f; goal <= 2 %%)\n",
                cpuSeconds, connectedShare * 100, disconnectedShare * 100,
                connectedShare > 0 ? disconnectedShare / connectedShare : 0.0);
    instrument->sim.Stop();
    std::filesystem::remove_all(folder);
    return 0;
}
