// The running program's responsiveness and idle cost, measured in-process with the real
// serial adapter against the simulated instrument on a pseudo-terminal:
//   1. click to last byte: a synthesized press on a frequency spin button until the
//      simulator has read the last byte of the 'L' packet; median and 90th percentile.
//   2. CPU of the main thread while the main window idles for a while with the status
//      poll on: instrument answering, then instrument silent (every poll times out).
// Usage: app_bench [seconds per idle run, default 30] [clicks, default 300]
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QTest>
#include <QToolButton>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "common/Clock.h"
#include "common/UserDialogs.h"
#include "instrument/InstrumentSettings.h"
#include "instrument/TavrelHardware.h"
#include "link/PortMap.h"
#include "link/QtSerialPortAdapter.h"
#include "link/SerialModule.h"
#include "shell/ErrorLogging.h"
#include "tools/instrument-sim/InstrumentSim.h"
#include "ui/SpinButton.h"
#include "ui/SystemInfoLauncher.h"
#include "ui/frmCalibration.h"
#include "ui/frmMain.h"

using namespace kestrane;

namespace {

class SilentDialogs final : public UserDialogs {
public:
    void ShowMessage(const std::string& text, const std::string& title, MessageIcon) override {
        std::fprintf(stderr, "message: %s: %s\n", title.c_str(), text.c_str());
    }
    RetryCancelAnswer AskRetryCancel(const std::string&, const std::string&, const std::string&) override {
        return RetryCancelAnswer::Cancel;
    }
};

class NoSystemInfo final : public SystemInfoLauncher {
public:
    bool Start_System_Info() override { return false; }
};

double ThreadCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

double IdleCpuShare(double seconds) {
    const double cpu0 = ThreadCpuSeconds();
    QElapsedTimer wall;
    wall.start();
    // The event loop alone, as in the program: only the window's own timer wakes it.
    QEventLoop loop;
    QTimer::singleShot(static_cast<int>(seconds * 1000), &loop, &QEventLoop::quit);
    loop.exec();
    return (ThreadCpuSeconds() - cpu0) / (wall.elapsed() / 1000.0);
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    const double idleSeconds = argc > 1 ? std::stod(argv[1]) : 30.0;
    const int clicks = argc > 2 ? std::stoi(argv[2]) : 300;

    sim::InstrumentSim instrument;
    std::string error;
    if (!instrument.Start(&error)) {
        std::fprintf(stderr, "simulator: %s\n", error.c_str());
        return 1;
    }
    const std::string device = instrument.SlavePath();

    SteadyClock clock;
    SilentDialogs dialogs;
    ErrorLogging log("/nonexistent");  // no log file for a benchmark
    InstrumentSettings settings;
    PortMap map([&device](int port) -> std::optional<std::string> { return port == 1 ? device : ""; });
    QtSerialPortAdapter port(map);
    SerialModule link(port, clock, log, settings);
    TavrelHardware hardware(settings, link, log, dialogs);
    CalibrationDialog calibration(settings, dialogs);
    NoSystemInfo systemInfo;

    settings.Initialize_Hardware_Settings();
    if (link.Find_Hardware() != 1) {
        std::fprintf(stderr, "instrument not found\n");
        return 1;
    }
    hardware.Apply_Startup_Settings({100'000'000, 0.0f, 0.0f});
    frmMain window(hardware, calibration, dialogs, systemInfo, [] {});
    window.show();
    QTest::qWait(200);

    // 1. Click to last byte. Alternate up and down so the frequency stays put.
    auto* spin = window.findChild<SpinButton*>("spnManualDigit(3)");
    if (!spin) {
        std::fprintf(stderr, "spin button not found\n");
        return 1;
    }
    std::vector<double> latencies;
    for (int i = 0; i < clicks; ++i) {
        instrument.ClearRecord();
        QToolButton* arrow = i % 2 == 0 ? spin->UpButton() : spin->DownButton();
        const auto start = std::chrono::steady_clock::now();
        QTest::mouseClick(arrow, Qt::LeftButton);
        // P0, N and L: the 'L' packet is the third.
        if (!instrument.WaitForPackets(3, 2.0)) {
            std::fprintf(stderr, "click %d: packets missing\n", i);
            return 1;
        }
        latencies.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        const auto packets = instrument.Packets();
        if (packets.size() < 3 || packets[2].bytes[1] != 'L') {
            std::fprintf(stderr, "click %d: third packet is not 'L'\n", i);
            return 1;
        }
    }
    std::sort(latencies.begin(), latencies.end());
    std::printf("click to last byte of 'L': median %.3f ms, p90 %.3f ms, max %.3f ms over %d clicks "
                "(goal <= 1 ms median; the wire itself needs 10.9 ms at 19200 baud)\n",
                latencies[latencies.size() / 2], latencies[latencies.size() * 9 / 10], latencies.back(), clicks);

    // 2. Idle CPU with the poll running.
    const double answering = IdleCpuShare(idleSeconds);
    std::printf("idle CPU, instrument answering: %.3f %% of one core over %.0f s (goal <= 0.5 %%)\n",
                answering * 100, idleSeconds);
    sim::SimOptions options = instrument.Options();
    options.silent = true;
    instrument.SetOptions(options);
    const double silent = IdleCpuShare(idleSeconds);
    std::printf("idle CPU, instrument silent:    %.3f %% of one core over %.0f s (goal <= 2 %%; "
                "a literal busy wait: about 50 %%)\n",
                silent * 100, idleSeconds);
    instrument.Stop();
    return 0;
}
