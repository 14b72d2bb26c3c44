// SPDX-License-Identifier: GPL-3.0-or-later
// Sweeps against the simulated instrument on a pseudo-terminal, in the program's own
// setting (the main window shown, its poll running, the event loop waking the points):
//  - dwell accuracy: 1,000 points at 20 ms, |actual - requested| from one point's start to
//    the next (the start is where the core begins the change, microseconds before its
//    first byte), median and 99th percentile;
//  - the sweep's own time per point at dwell 0 (a line of unknown speed sets no floor),
//    against the same frequency changes made one after another by hand;
//  - CPU while a sweep waits for a bus trigger, against the window idle;
//  - the heap taken by a 10,000-row list and by the sweep that runs it;
//  - how long one status poll holds the window's thread: a poll that runs when a point
//    falls due delays that point by at most this much.
// Usage: sweep_bench [points] [idle seconds]
#include <QApplication>
#include <QEventLoop>
#include <QTimer>

#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bench/common/ProgramRig.h"
#include "control/QtSweepTimer.h"
#include "control/SweepRunner.h"
#include "generator/ListTable.h"

using namespace kestrane;

namespace {

double Now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Runs the event loop until the sweep ends.
void RunToEnd(SweepRunner& runner) {
    QEventLoop loop;
    runner.When_Ended([&loop] { loop.quit(); });
    if (runner.Running()) loop.exec();
}

generator::SweepSettings Steps(int points, double dwell_s) {
    generator::SweepSettings s;
    s.start_hz = 10'000'000;
    s.stop_hz = 10'000'000 + 1000LL * (points - 1);
    s.points = points;
    s.dwell_s = dwell_s;
    return s;
}

std::size_t HeapBytes() {
    return mallinfo2().uordblks;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const int points = argc > 1 ? std::atoi(argv[1]) : 1000;
    const double idleSeconds = argc > 2 ? std::atof(argv[2]) : 10.0;

    sim::InstrumentSim instrument;
    const std::string device = bench::StartInstrument(instrument);
    if (device.empty()) return 1;
    bench::ProgramRig rig(device);
    if (!rig.Start()) return 1;

    QtSweepTimer timer;
    std::vector<double> starts;
    // 19200 baud as on the real line; 20 ms lies above its 11 ms floor.
    SweepRunner runner(rig.tuner, rig.clock, timer, 19200);
    rig.tuner.Set_Change_Observer([&] {
        starts.push_back(Now());
        runner.Change_Coming();
    });

    // Dwell accuracy.
    runner.Start_Steps(Steps(points, 0.020), {});
    RunToEnd(runner);
    std::vector<double> errors;
    for (std::size_t i = 1; i < starts.size(); ++i) errors.push_back(std::abs(starts[i] - starts[i - 1] - 0.020) * 1e3);
    std::sort(errors.begin(), errors.end());
    if (errors.empty()) return 1;
    std::printf("dwell 20 ms, %zu intervals: |actual - requested| median %.3f ms, p99 %.3f ms, max %.3f ms\n",
                errors.size(), errors[errors.size() / 2], errors[errors.size() * 99 / 100], errors.back());

    // The status poll between points: its time is the most it can delay the next point.
    std::vector<double> polls;
    for (int i = 0; i < 200; ++i) {
        const double p0 = Now();
        (void)rig.tuner.Poll_Status();
        polls.push_back((Now() - p0) * 1e3);
    }
    std::sort(polls.begin(), polls.end());
    std::printf("status poll: median %.3f ms, p99 %.3f ms, max %.3f ms (the most one delays the point after it)\n",
                polls[polls.size() / 2], polls[polls.size() * 99 / 100], polls.back());

    // Own time per point at dwell 0: the sweep against the same changes by hand.
    SweepRunner unlimited(rig.tuner, rig.clock, timer, 0);
    rig.tuner.Set_Change_Observer([&] { unlimited.Change_Coming(); });
    double t0 = Now();
    unlimited.Start_Steps(Steps(points, 0.0), {});
    RunToEnd(unlimited);
    const double swept = (Now() - t0) / points;
    t0 = Now();
    for (int i = 0; i < points; ++i) rig.tuner.Apply_Frequency(10'000'000 + 1000.0 * i);
    const double byHand = (Now() - t0) / points;
    std::printf("dwell 0, %d points: %.3f ms per point swept, %.3f ms by hand: the sweep's own %.3f ms per point\n",
                points, swept * 1e3, byHand * 1e3, (swept - byHand) * 1e3);

    // CPU while waiting for a bus trigger, against the window idle.
    const double idle = bench::EventLoopCpuShare(idleSeconds);
    unlimited.Set_Sweep_Trigger(SweepRunner::TriggerSource::Bus);
    unlimited.Start_Steps(Steps(points, 0.0), {});
    const double waiting = bench::EventLoopCpuShare(idleSeconds);
    unlimited.Stop();
    std::printf("CPU over %.0f s: %.3f %% waiting for a bus trigger, %.3f %% idle (ratio %.2f)\n", idleSeconds,
                waiting * 100, idle * 100, idle > 0 ? waiting / idle : 0.0);

    // Memory of a 10,000-row list, as imported and as a sweep holds it.
    std::vector<generator::ListRow> made;
    for (int i = 0; i < generator::kMaxListRows; ++i) made.push_back({10'000'000 + 100LL * i, -100, 0.02});
    const std::string csv = generator::List_Csv(made);
    made.clear();
    made.shrink_to_fit();
    std::size_t before = HeapBytes();
    const generator::ListImport imported = generator::Parse_List_Csv(csv, '.', {});
    const std::size_t listBytes = HeapBytes() - before;
    before = HeapBytes();
    SweepRunner holder(rig.tuner, rig.clock, timer, 19200);
    holder.Set_Sweep_Trigger(SweepRunner::TriggerSource::Bus);
    holder.Start_List(imported.rows, false, {});
    const std::size_t sweepBytes = HeapBytes() - before;
    holder.Stop();
    std::printf("10,000-row list: %zu bytes as rows (CSV text %zu bytes), %zu bytes more while a sweep holds it\n",
                listBytes, csv.size(), sweepBytes);
    return 0;
}
