// SPDX-License-Identifier: GPL-3.0-or-later
// How often the splash window paints while the search for the instrument blocks the
// thread: sixteen ports, each a silent simulated instrument, so the search takes its
// full 64 x 0.5 s. Paint events on the splash are timed from the first port selected to
// the Retry/Cancel box; the figure is the longest gap between two of them (and the ends).
//   1. the start-up sequence as the program runs it (Startup::Main, real serial adapter);
//   2. baseline: the same search with the splash shown but no progress hooks, as the
//      program searched before the splash followed the search.
// Usage: splash_repaint [--no-baseline]
#include <QApplication>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "common/Clock.h"
#include "common/UserDialogs.h"
#include "instrument/InstrumentSettings.h"
#include "instrument/TavrelHardware.h"
#include "link/PortMap.h"
#include "link/QtSerialPortAdapter.h"
#include "link/SerialModule.h"
#include "log/ErrorLogging.h"
#include "settings/FolderIniComponent.h"
#include "settings/IniFile.h"
#include "shell/Startup.h"
#include "shell/frmSplash.h"
#include "tests/fakes/ForwardingPort.h"
#include "tools/instrument-sim/InstrumentSim.h"
#include "ui/frmCalibration.h"

using namespace kestrane;

namespace {

double Now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double ThreadCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

// Times every paint event of the splash window and its controls.
class PaintClock final : public QObject {
public:
    bool eventFilter(QObject* object, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            if (auto* widget = qobject_cast<QWidget*>(object); widget && widget->window()->objectName() == "frmSplash")
                paints.push_back(Now());
        return false;
    }
    std::vector<double> paints;
};

// The real adapter, noting when the search first selects a port.
class NotingPort final : public test::ForwardingPort {
public:
    using ForwardingPort::ForwardingPort;
    bool SetCommPort(std::int16_t p) override {
        if (firstSelection < 0) firstSelection = Now();
        return ForwardingPort::SetCommPort(p);
    }
    double firstSelection = -1;
};

class CancelDialogs final : public UserDialogs {
public:
    void ShowMessage(const std::string&, const std::string&, MessageIcon) override {}
    RetryCancelAnswer AskRetryCancel(const std::string&, const std::string&, const std::string&) override {
        asked = Now();
        return RetryCancelAnswer::Cancel;
    }
    double asked = -1;
};

struct Figures {
    double searchSeconds = 0, longestGapMs = 0, cpuShare = 0;
    std::size_t paints = 0;
};

Figures Gaps(const std::vector<double>& allPaints, double from, double to, double cpuSeconds) {
    std::vector<double> times{from};
    for (double t : allPaints)
        if (t > from && t < to) times.push_back(t);
    times.push_back(to);
    Figures figures;
    figures.searchSeconds = to - from;
    figures.paints = times.size() - 2;
    for (std::size_t i = 1; i < times.size(); ++i)
        figures.longestGapMs = std::max(figures.longestGapMs, (times[i] - times[i - 1]) * 1000);
    figures.cpuShare = cpuSeconds / (to - from);
    return figures;
}

void Print(const char* what, const Figures& f) {
    std::printf("%-34s search %5.1f s  paints %5zu  longest gap %8.1f ms  CPU %5.1f %%\n", what, f.searchSeconds,
                f.paints, f.longestGapMs, f.cpuShare * 100);
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    const bool baseline = !(argc > 1 && std::string(argv[1]) == "--no-baseline");

    sim::SimOptions silent;
    silent.silent = true;
    std::vector<std::unique_ptr<sim::InstrumentSim>> instruments;
    std::vector<std::string> paths;
    for (int i = 0; i < 16; ++i) {
        instruments.push_back(std::make_unique<sim::InstrumentSim>(silent));
        std::string error;
        if (!instruments.back()->Start(&error)) {
            std::fprintf(stderr, "simulator: %s\n", error.c_str());
            return 1;
        }
        paths.push_back(instruments.back()->SlavePath());
    }
    PortMap map([&paths](int port) -> std::optional<std::string> { return paths[port - 1]; });
    QtSerialPortAdapter adapter(map);

    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("kestrane-splash-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);

    PaintClock paintClock;
    application.installEventFilter(&paintClock);

    {
        NotingPort port(adapter);
        SteadyClock clock;
        CancelDialogs dialogs;
        ErrorLogging log(folder.string());
        InstrumentSettings settings;
        SerialModule link(port, clock, log);
        TavrelHardware hardware(settings, link, log, dialogs);
        FolderIniComponent iniComponent(folder / "config");
        IniFile ini(iniComponent, settings, dialogs, (folder / "config").string(), '.');
        CalibrationDialog calibration(settings, dialogs);
        Startup startup(log, settings, link, hardware, ini, calibration, clock, dialogs,
                        [] { return std::make_unique<QWidget>(); }, [](int) {});
        const double cpu0 = ThreadCpuSeconds();
        startup.Main();
        const double cpu = ThreadCpuSeconds() - cpu0;
        Print("start-up as the program runs it", Gaps(paintClock.paints, port.firstSelection, dialogs.asked, cpu));
    }

    if (baseline) {
        paintClock.paints.clear();
        NotingPort port(adapter);
        SteadyClock clock;
        ErrorLogging log(folder.string());
        SerialModule link(port, clock, log);
        frmSplash splash;
        splash.ShowNow();
        splash.SetSplashStatus("Looking for the Kestrane on COM ports 1-16");
        const double cpu0 = ThreadCpuSeconds();
        link.Find_Hardware();
        const double end = Now();
        Print("baseline: search without progress", Gaps(paintClock.paints, port.firstSelection, end,
                                                         ThreadCpuSeconds() - cpu0));
    }
    std::filesystem::remove_all(folder);
    return 0;
}
