// SPDX-License-Identifier: GPL-3.0-or-later
// The running program's responsiveness and idle cost, measured in-process with the real
// serial adapter against the simulated instrument on a pseudo-terminal:
//   1. click to last byte: a synthesized press on a frequency spin button until the
//      simulator has read the last byte of the 'L' packet; median and 90th percentile.
//   2. key to last byte: the same with a synthesized Up/Down key on a focused digit; and
//      on the level's 1 dB digit, whose step sends the 'L' packet alone.
//   3. a held Up key on the 1 Hz digit for 5 s, repeating at the platform's key-repeat
//      rate: steps per second, CPU of the main thread, and whether every repeat reached
//      the line (no step lost, none arriving after the key is let go).
//   4. CPU of the main thread while the main window idles for a while with the status
//      poll on: instrument answering, then instrument silent (every poll times out).
// Usage: app_bench [seconds per idle run, default 30] [clicks and keys, default 300]
#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QStyleHints>
#include <QEventLoop>
#include <QTimer>
#include <QTest>
#include <QToolButton>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "bench/common/ProgramRig.h"
#include "tools/instrument-sim/InstrumentSim.h"
#include "ui/DigitCell.h"
#include "ui/SpinButton.h"

using namespace kestrane;
using namespace kestrane::bench;

namespace {

struct Latency {
    double median, p90, max;
};

Latency Summary(std::vector<double> latencies) {
    std::sort(latencies.begin(), latencies.end());
    return {latencies[latencies.size() / 2], latencies[latencies.size() * 9 / 10], latencies.back()};
}

std::size_t Count(const std::vector<sim::SimPacket>& packets, char command) {
    return static_cast<std::size_t>(
        std::count_if(packets.begin(), packets.end(), [command](const sim::SimPacket& p) { return p.bytes[1] == command; }));
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    const double idleSeconds = argc > 1 ? std::stod(argv[1]) : 30.0;
    const int clicks = argc > 2 ? std::stoi(argv[2]) : 300;

    sim::InstrumentSim instrument;
    const std::string device = StartInstrument(instrument);
    if (device.empty()) return 1;

    bench::ProgramRig program(device);
    if (!program.Start()) return 1;
    frmMain& window = *program.window;
    InstrumentSettings& settings = program.settings;
    QTest::qWait(200);

    // 1 and 2. Click and key to last byte, taken in turns (a click up, then a key down on
    // the digit of the same weight) so that both see the same machine; the frequency stays put.
    auto* spin = window.findChild<SpinButton*>("spnManualDigit(3)");
    auto* digit = window.findChild<DigitCell*>("digFrequency(3)");
    if (!spin || !digit) {
        std::fprintf(stderr, "spin button or digit not found\n");
        return 1;
    }
    window.activateWindow();
    digit->setFocus();
    // Runs one action and waits for P0, N and L at the instrument; the 'L' packet is the third.
    auto lastByte = [&instrument](const std::function<void()>& action) -> double {
        instrument.ClearRecord();
        const auto start = std::chrono::steady_clock::now();
        action();
        if (!instrument.WaitForPackets(3, 2.0) || instrument.Packets()[2].bytes[1] != 'L') return -1;
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    };
    std::vector<double> clickLatencies, keyLatencies;
    for (int i = 0; i < clicks; ++i) {
        const double click = lastByte([&] { QTest::mouseClick(spin->UpButton(), Qt::LeftButton); });
        const double key = lastByte([&] { QTest::keyClick(digit, Qt::Key_Down); });
        if (click < 0 || key < 0) {
            std::fprintf(stderr, "round %d: packets missing\n", i);
            return 1;
        }
        clickLatencies.push_back(click);
        keyLatencies.push_back(key);
    }
    const Latency click = Summary(clickLatencies);
    const Latency key = Summary(keyLatencies);
    std::printf("click to last byte of 'L': median %.3f ms, p90 %.3f ms, max %.3f ms over %d clicks "
                "(goal <= 1 ms median; the wire itself needs 10.9 ms at 19200 baud)\n",
                click.median, click.p90, click.max, clicks);
    std::printf("key to last byte of 'L':   median %.3f ms, p90 %.3f ms, max %.3f ms over %d keys "
                "(%.2f x the click's median, taken in turns with the clicks)\n",
                key.median, key.p90, key.max, clicks, key.median / click.median);

    // The level's 1 dB digit, up and down in turns, so that the level stays put.
    auto* levelDigit = window.findChild<DigitCell*>("digLevel(1)");
    if (!levelDigit) {
        std::fprintf(stderr, "level digit not found\n");
        return 1;
    }
    levelDigit->setFocus();
    std::vector<double> levelLatencies;
    for (int i = 0; i < clicks; ++i) {
        instrument.ClearRecord();
        const auto start = std::chrono::steady_clock::now();
        QTest::keyClick(levelDigit, i % 2 == 0 ? Qt::Key_Up : Qt::Key_Down);
        if (!instrument.WaitForPackets(1, 2.0) || instrument.Packets()[0].bytes[1] != 'L') {
            std::fprintf(stderr, "level key %d: packet missing\n", i);
            return 1;
        }
        levelLatencies.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    const Latency level = Summary(levelLatencies);
    std::printf("level key to last byte:   median %.3f ms, p90 %.3f ms, max %.3f ms over %d keys (the wire: 3.6 ms)\n",
                level.median, level.p90, level.max, clicks);

    // 3. A held Up key on the 1 Hz digit: a press, then repeats at the platform's rate,
    // posted to the window as the window system delivers them.
    auto* oneHz = window.findChild<DigitCell*>("digFrequency(0)");
    oneHz->setFocus();
    const int rate = std::max(1, QGuiApplication::styleHints()->keyboardAutoRepeatRate());
    const double holdSeconds = 5.0;
    const std::int32_t before = settings.Get_Frequency();
    instrument.ClearRecord();
    int presses = 0;
    QTimer repeat;
    repeat.setInterval(1000 / rate);
    QObject::connect(&repeat, &QTimer::timeout, [&] {
        QCoreApplication::postEvent(window.windowHandle(),
                                    new QKeyEvent(QEvent::KeyPress, Qt::Key_Up, Qt::NoModifier, QString(), presses > 0));
        ++presses;
    });
    const double cpu0 = ThreadCpuSeconds();
    QElapsedTimer held;
    held.start();
    repeat.start();
    QEventLoop hold;
    QTimer::singleShot(static_cast<int>(holdSeconds * 1000), Qt::PreciseTimer, &hold, &QEventLoop::quit);
    hold.exec();
    repeat.stop();
    QTest::qWait(0);  // the last press still queued is handled
    const double heldCpu = ThreadCpuSeconds() - cpu0;
    const double heldWall = held.elapsed() / 1000.0;
    QCoreApplication::postEvent(window.windowHandle(), new QKeyEvent(QEvent::KeyRelease, Qt::Key_Up, Qt::NoModifier));
    const std::size_t atRelease = Count(instrument.Packets(), 'L');
    QTest::qWait(300);
    const std::size_t steps = Count(instrument.Packets(), 'L');
    const std::int32_t gained = settings.Get_Frequency() - before;
    std::printf("held Up key on the 1 Hz digit for %.1f s at %d repeats/s: %d presses, %zu steps on the line "
                "(%.1f steps/s), frequency +%d Hz, %zu steps after the release; main-thread CPU %.1f %% of one core\n",
                heldWall, rate, presses, steps, steps / heldWall, gained, steps - atRelease, 100.0 * heldCpu / heldWall);
    if (steps != static_cast<std::size_t>(presses) || gained != presses)
        std::printf("  NOT every repeat reached the line\n");

    // 4. Idle CPU with the poll running.
    const double answering = EventLoopCpuShare(idleSeconds);
    std::printf("idle CPU, instrument answering: %.3f %% of one core over %.0f s (goal <= 0.5 %%)\n",
                answering * 100, idleSeconds);
    sim::SimOptions options = instrument.Options();
    options.silent = true;
    instrument.SetOptions(options);
    const double silent = EventLoopCpuShare(idleSeconds);
    std::printf("idle CPU, instrument silent:    %.3f %% of one core over %.0f s (goal <= 2 %%; "
                "a literal busy wait: about 50 %%)\n",
                silent * 100, idleSeconds);
    instrument.Stop();
    return 0;
}
