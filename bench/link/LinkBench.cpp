// SPDX-License-Identifier: GPL-3.0-or-later
// CPU cost of the link's waits against the simulated instrument on a pseudo-terminal.
// Every figure is per call: wall time, the calling thread's CPU time, and that CPU time
// as a share of the wall time (cpu_pct). The waits block in the port or sleep, so the
// share should stay near zero however long the wait.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <QCoreApplication>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <memory>

#include "common/Clock.h"
#include "link/PortMap.h"
#include "link/QtSerialPortAdapter.h"
#include "link/SerialModule.h"
#include "link/SerialPort.h"
#include "log/ErrorLogging.h"
#include "tools/instrument-sim/InstrumentSim.h"

namespace kestrane {
namespace {

double ThreadCpu() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec + t.tv_nsec / 1e9;
}

double WallNow() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// A silent simulator mapped at `simPort` (0: none); every other port maps to `others`.
struct Bench {
    Bench(int simPort, std::string others) : others_(std::move(others)) {
        if (simPort > 0) {
            sim::SimOptions options;
            options.silent = true;
            simulator = std::make_unique<sim::InstrumentSim>(options);
            simulator->Start();
        }
        map = std::make_unique<PortMap>([this, simPort](int n) -> std::optional<std::string> {
            if (n == simPort) return simulator->SlavePath();
            return others_;
        });
        adapter = std::make_unique<QtSerialPortAdapter>(*map);
        link = std::make_unique<SerialModule>(*adapter, clock, log);
    }
    std::string others_;
    std::unique_ptr<sim::InstrumentSim> simulator;
    std::unique_ptr<PortMap> map;
    std::unique_ptr<QtSerialPortAdapter> adapter;
    SteadyClock clock;
    ErrorLogging log{"."};  // never opened: writes nothing
    std::unique_ptr<SerialModule> link;
};

template <typename Call>
void Measure(benchmark::State& state, Call call) {
    double cpu = 0, wall = 0;
    for (auto _ : state) {
        const double c0 = ThreadCpu(), w0 = WallNow();
        call();
        const double c1 = ThreadCpu(), w1 = WallNow();
        cpu += c1 - c0;
        wall += w1 - w0;
        state.SetIterationTime(w1 - w0);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["wall_ms"] = 1000 * wall / n;
    state.counters["cpu_ms"] = 1000 * cpu / n;
    state.counters["cpu_pct"] = wall > 0 ? 100 * cpu / wall : 0;
}

// One reply wait that runs out: 0.5 s against a silent instrument.
void BM_ReceiveTimeout_SilentInstrument(benchmark::State& state) {
    Bench bench(1, "");
    if (bench.link->Open_Port(1, kLineSettings) != LINK_OK) {
        state.SkipWithError("could not open the simulator's port");
        return;
    }
    Measure(state, [&] {
        Rx_Packet reply;
        if (bench.link->Receive_Packet(reply) != RECEIVE_TIMEOUT) state.SkipWithError("expected a time-out");
    });
}
BENCHMARK(BM_ReceiveTimeout_SilentInstrument)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

// A full search where no port can be opened: arg 0 maps every port to nothing, arg 1 to
// a path that does not exist.
void BM_FindHardware_NoPorts(benchmark::State& state) {
    Bench bench(0, state.range(0) == 0 ? "" : "/nonexistent/kestrane-port");
    Measure(state, [&] {
        if (bench.link->Find_Hardware() != 0) state.SkipWithError("found something");
    });
}
BENCHMARK(BM_FindHardware_NoPorts)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMicrosecond);

// A full search where port 1 opens but stays silent: four 0.5 s reply waits.
void BM_FindHardware_SilentInstrumentOnPort1(benchmark::State& state) {
    Bench bench(1, "");
    Measure(state, [&] {
        if (bench.link->Find_Hardware() != 0) state.SkipWithError("found something");
    });
}
BENCHMARK(BM_FindHardware_SilentInstrumentOnPort1)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

// A serial port whose output leaves at the pace of a real line: each byte written takes
// `byteTime` seconds of wall time on the line, and the output count reports the bytes not
// yet sent. (A pseudo-terminal cannot show this: its output count is always zero.)
class PacedLinePort final : public SerialPort {
public:
    explicit PacedLinePort(double byteTime) : byteTime_(byteTime) {}
    bool SetCommPort(std::int16_t) override { return true; }
    bool SetSettings(const std::string&) override { return true; }
    bool SetInputMode(int) override { return true; }
    bool SetInputLen(int) override { return true; }
    bool SetPortOpen(bool) override { return true; }
    std::optional<int> OutBufferCount() override {
        ++countReads;
        const double left = lineFreeAt_ - WallNow();
        return left > 0 ? static_cast<int>(std::ceil(left / byteTime_)) : 0;
    }
    bool Output(std::uint8_t) override {
        lineFreeAt_ = std::max(lineFreeAt_, WallNow()) + byteTime_;
        return true;
    }
    std::optional<int> InBufferCount() override { return 0; }
    std::optional<std::vector<std::uint8_t>> Input() override { return std::vector<std::uint8_t>{}; }
    void WaitForInput(double seconds) override { SteadyClock().Sleep(seconds); }

    long countReads = 0;

private:
    double byteTime_;
    double lineFreeAt_ = 0;
};

// Frequency steps (three packets each, back to back) on a modeled 19200-baud line: wall
// time per step against the 10.94 ms the line itself needs (over_ms is the difference),
// the calling thread's CPU, and how often the output count is read per step.
void BM_Steps_PacedLine19200(benchmark::State& state) {
    const double byteTime = 10.0 / 19200;
    PacedLinePort port(byteTime);
    SteadyClock clock;
    ErrorLogging log{"."};
    SerialModule link(port, clock, log);
    if (link.Open_Port(1, kLineSettings) != LINK_OK) {
        state.SkipWithError("could not open the modeled port");
        return;
    }
    Tx_Packet packet;
    packet.Address = 1;
    packet.Command = {'P', 0};
    const long reads0 = port.countReads;
    Measure(state, [&] {
        for (int i = 0; i < 3; ++i)
            if (link.Transmit_Packet(packet) != LINK_OK) state.SkipWithError("transmit failed");
    });
    const double n = static_cast<double>(state.iterations());
    state.counters["over_ms"] = state.counters["wall_ms"] - 1000 * 21 * byteTime;
    state.counters["count_reads"] = static_cast<double>(port.countReads - reads0) / n;
}
BENCHMARK(BM_Steps_PacedLine19200)->UseManualTime()->Iterations(200)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kestrane

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);  // QSerialPort's notifiers need one
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
