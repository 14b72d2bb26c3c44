// CPU cost of the link's waits against the simulated instrument on a pseudo-terminal.
// Every figure is per call: wall time, the calling thread's CPU time, and that CPU time
// as a share of the wall time (cpu_pct). The waits block in the port or sleep, so the
// share should stay near zero however long the wait.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <QCoreApplication>
#include <chrono>
#include <filesystem>
#include <memory>

#include "common/Clock.h"
#include "instrument/InstrumentSettings.h"
#include "link/PortMap.h"
#include "link/QtSerialPortAdapter.h"
#include "link/SerialModule.h"
#include "shell/ErrorLogging.h"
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
        link = std::make_unique<SerialModule>(*adapter, clock, log, settings);
    }
    std::string others_;
    std::unique_ptr<sim::InstrumentSim> simulator;
    std::unique_ptr<PortMap> map;
    std::unique_ptr<QtSerialPortAdapter> adapter;
    SteadyClock clock;
    ErrorLogging log{"."};  // never opened: writes nothing
    InstrumentSettings settings;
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
