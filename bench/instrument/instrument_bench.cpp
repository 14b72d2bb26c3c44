// SPDX-License-Identifier: GPL-3.0-or-later
// CPU cost of one frequency step and one level change, through the real link, with a
// serial port that takes every byte at once and a log with no file open.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/Clock.h"
#include "common/UserDialogs.h"
#include "link/SerialPort.h"
#include "tests/fakes/ProgramGraph.h"

namespace kestrane {
namespace {

// Accepts every byte and discards it; the output queue is always empty.
class DiscardingPort final : public SerialPort {
public:
    bool SetCommPort(std::int16_t) override { return true; }
    bool SetSettings(const std::string&) override { return true; }
    bool SetInputMode(int) override { return true; }
    bool SetInputLen(int) override { return true; }
    bool SetPortOpen(bool) override { return true; }
    std::optional<int> OutBufferCount() override { return 0; }
    bool Output(std::uint8_t byte) override {
        benchmark::DoNotOptimize(byte);
        ++bytes;
        return true;
    }
    std::optional<int> InBufferCount() override { return 0; }
    std::optional<std::vector<std::uint8_t>> Input() override { return std::vector<std::uint8_t>{}; }
    void WaitForInput(double) override {}
    long long bytes = 0;
};

class NoDialogs final : public UserDialogs {
public:
    void ShowMessage(const std::string&, const std::string&, MessageIcon) override { ++shown; }
    RetryCancelAnswer AskRetryCancel(const std::string&, const std::string&, const std::string&) override {
        return RetryCancelAnswer::Cancel;
    }
    int shown = 0;
};

struct BenchPlatform {
    DiscardingPort port;
    SteadyClock clock;
    NoDialogs dialogs;
};

// The program's objects (tests/fakes) over that port, with the log never opened.
struct Stack : BenchPlatform, test::ProgramGraph {
    Stack() : ProgramGraph(port, clock, dialogs) { link.Open_Port(1, kLineSettings); }
};

// A 1 Hz step, as the units spin button makes: 'P', 'N', 'L'.
void BM_FrequencyStep(benchmark::State& state) {
    Stack s;
    std::int32_t f = 100'000'000;
    for (auto _ : state) {
        s.hardware.Set_Tavrel_Frequency(f);
        f = f >= 140'000'000 ? 100'000'000 : f + 1;
    }
    state.counters["bytes/step"] = benchmark::Counter(static_cast<double>(s.port.bytes) / state.iterations());
    if (s.dialogs.shown) state.SkipWithError("a run-time error was reported");
}
BENCHMARK(BM_FrequencyStep);

// Across a spur-band edge and back each time: PLL 1 is reprogrammed on every step.
void BM_FrequencyStepAcrossSpurBand(benchmark::State& state) {
    Stack s;
    bool inside = false;
    for (auto _ : state) {
        s.hardware.Set_Tavrel_Frequency(inside ? 148'999'999 : 149'000'000);
        inside = !inside;
    }
    state.counters["bytes/step"] = benchmark::Counter(static_cast<double>(s.port.bytes) / state.iterations());
    if (s.dialogs.shown) state.SkipWithError("a run-time error was reported");
}
BENCHMARK(BM_FrequencyStepAcrossSpurBand);

void BM_SetLevel(benchmark::State& state) {
    Stack s;
    s.hardware.Set_Tavrel_Frequency(123'456'789);
    float level = -20.0f;
    for (auto _ : state) {
        s.hardware.Set_Level(level);
        level = level >= 17.0f ? -20.0f : level + 0.1f;
    }
    if (s.dialogs.shown) state.SkipWithError("a run-time error was reported");
}
BENCHMARK(BM_SetLevel);

// The arithmetic alone, without the link.
void BM_FrequencyPlanOnly(benchmark::State& state) {
    std::int32_t f = 1'000'000;
    for (auto _ : state) {
        const std::int32_t pll1 = TavrelHardware::Choose_PLL1_Frequency(f, kTrue);
        const FrequencyPlan plan = TavrelHardware::Plan_Frequency(f, pll1, kTrue, 0.0f);
        benchmark::DoNotOptimize(TavrelHardware::NCO_Tuning_Word(plan.ncoFrequency));
        f = f >= 250'000'000 ? 1'000'000 : f + 7919;
    }
}
BENCHMARK(BM_FrequencyPlanOnly);

}  // namespace
}  // namespace kestrane

BENCHMARK_MAIN();
