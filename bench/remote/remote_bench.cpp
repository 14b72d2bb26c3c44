// SPDX-License-Identifier: GPL-3.0-or-later
// Remote control's cost, measured in-process with the real serial adapter against the
// simulated instrument on a pseudo-terminal (no baud limit) and a client on loopback TCP
// in a thread of its own:
//   1. command to last byte: "FREQ <f>;*OPC?" sent until the simulator has read the last
//      byte of the 'L' packet; median and 90th percentile.
//   2. a scripted sweep, "FREQ <f>;*OPC?" and its reply per step: the program's own time
//      per step, side by side with the same steps made by direct calls of the core's
//      apply procedure (no TCP), and the steps per second this allows on a real
//      19200-baud line, where the three packets of a step need 10.94 ms on the wire.
//   3. CPU of the window thread while idle with the status poll on: server off, then
//      server on with one client connected and silent.
// Usage: remote_bench [commands, default 1000] [sweep steps, default 1000] [idle seconds, default 20]
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "bench/common/ProgramRig.h"
#include "remote/TunerTarget.h"
#include "remote/ScpiServer.h"
#include "tools/instrument-sim/InstrumentSim.h"

using namespace kestrane;
using namespace kestrane::bench;

namespace {

constexpr double kWirePerStep_ms = 3 * 7 * 10 * 1000.0 / 19200;  // three packets at 19200 baud

// Runs `work` on a thread of its own while this thread runs the event loop.
void WithEventLoop(const std::function<void()>& work) {
    QEventLoop loop;
    std::thread worker([&] {
        work();
        QMetaObject::invokeMethod(&loop, "quit", Qt::QueuedConnection);
    });
    loop.exec();
    worker.join();
}

// A blocking line client.
class ScpiSocket {
public:
    explicit ScpiSocket(quint16 port) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int on = 1;
        ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ok_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~ScpiSocket() { ::close(fd_); }
    bool Ok() const { return ok_; }
    bool Send(const std::string& text) {
        return ::send(fd_, text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size());
    }
    std::string Line() {
        for (;;) {
            const std::size_t end = buffer_.find('\n');
            if (end != std::string::npos) {
                std::string line = buffer_.substr(0, end);
                buffer_.erase(0, end + 1);
                return line;
            }
            char chunk[256];
            const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
            if (n <= 0) return "<closed>";
            buffer_.append(chunk, static_cast<std::size_t>(n));
        }
    }

private:
    int fd_ = -1;
    bool ok_ = false;
    std::string buffer_;
};

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    const int commands = argc > 1 ? std::stoi(argv[1]) : 1000;
    const int steps = argc > 2 ? std::stoi(argv[2]) : 1000;
    const double idleSeconds = argc > 3 ? std::stod(argv[3]) : 20.0;

    sim::InstrumentSim instrument;
    const std::string device = StartInstrument(instrument);
    if (device.empty()) return 1;

    bench::ProgramRig program(device);
    if (!program.Start()) return 1;
    Tuner& tuner = program.tuner;
    UserDialogs& dialogs = program.dialogs;
    TunerTarget target(tuner);
    ScpiServer server(target, tuner.Queue(), dialogs, {QHostAddress(QHostAddress::LocalHost), 0});

    // 3 first, so that the window's poll has the whole idle time to itself: the server off.
    const double idleOff = EventLoopCpuShare(idleSeconds);
    if (!server.Start()) return 1;
    const quint16 tcpPort = server.Port();

    // 1. Command to last byte, the poll stopped so that only the commands send.
    program.window->lock_timer()->stop();
    std::vector<double> latencies;
    bool failed = false;
    WithEventLoop([&] {
        ScpiSocket client(tcpPort);
        if (!client.Ok()) {
            failed = true;
            return;
        }
        for (int i = 0; i < commands && !failed; ++i) {
            // Two frequencies 1 kHz apart: P0, N and L each time, the 'L' packet last.
            const std::string line = "FREQ " + std::to_string(100'000'000 + (i % 2) * 1000) + ";*OPC?\n";
            instrument.ClearRecord();
            const auto start = std::chrono::steady_clock::now();
            client.Send(line);
            if (!instrument.WaitForPackets(3, 2.0)) failed = true;
            const auto elapsed = std::chrono::steady_clock::now() - start;
            latencies.push_back(std::chrono::duration<double, std::milli>(elapsed).count());
            if (client.Line() != "1") failed = true;
        }
    });
    if (failed || latencies.empty()) {
        std::fprintf(stderr, "command latency run failed\n");
        return 1;
    }
    std::printf("command to last byte of 'L' (FREQ;*OPC?): median %.3f ms, p90 %.3f ms over %d commands "
                "(goal <= 1 ms median)\n",
                Percentile(latencies, 0.5), Percentile(latencies, 0.9), commands);

    // 2. Sweep: by remote, then the same steps by direct calls. The window thread's CPU
    // time is taken as well: the part of a step that waits for nothing.
    clockid_t windowThreadClock{};
    pthread_getcpuclockid(pthread_self(), &windowThreadClock);
    double remoteTotal_s = 0, remoteCpu_s = 0;
    WithEventLoop([&] {
        ScpiSocket client(tcpPort);
        const double cpu0 = CpuSeconds(windowThreadClock);
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < steps; ++i) {
            client.Send("FREQ " + std::to_string(100'000'000 + i * 1000) + ";*OPC?\n");
            if (client.Line() != "1") failed = true;
        }
        remoteTotal_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        remoteCpu_s = CpuSeconds(windowThreadClock) - cpu0;
    });
    const double directCpu0 = CpuSeconds(windowThreadClock);
    QElapsedTimer direct;
    direct.start();
    for (int i = 0; i < steps; ++i) tuner.Apply_Frequency(100'000'000 + i * 1000);
    const double directTotal_s = direct.nsecsElapsed() / 1e9;
    const double directCpu_s = CpuSeconds(windowThreadClock) - directCpu0;
    if (failed) {
        std::fprintf(stderr, "sweep failed\n");
        return 1;
    }
    const double own_ms = remoteTotal_s * 1000 / steps;
    const double direct_ms = directTotal_s * 1000 / steps;
    std::printf("sweep of %d steps by remote: own time %.3f ms per step (%.1f %% of the %.2f ms wire time); "
                "direct apply calls: %.3f ms per step, remote/direct %.2f\n",
                steps, own_ms, 100 * own_ms / kWirePerStep_ms, kWirePerStep_ms, direct_ms, own_ms / direct_ms);
    std::printf("window-thread CPU per step: remote %.3f ms, direct %.3f ms\n", remoteCpu_s * 1000 / steps,
                directCpu_s * 1000 / steps);
    std::printf("projected on a 19200-baud line: %.1f steps/s (wire limit %.1f steps/s, %.1f %% of it; "
                "goal >= 95 %%)\n",
                1000 / (kWirePerStep_ms + own_ms), 1000 / kWirePerStep_ms,
                100 * kWirePerStep_ms / (kWirePerStep_ms + own_ms));

    // 3. Idle with the server on and one silent client.
    program.window->lock_timer()->start();
    double idleOn = 0;
    {
        ScpiSocket silent(tcpPort);
        idleOn = EventLoopCpuShare(idleSeconds);
    }
    std::printf("idle CPU, poll on, instrument answering: server off %.3f %%, server on with one silent client "
                "%.3f %% of one core over %.0f s each (goal <= 0.5 %%)\n",
                idleOff * 100, idleOn * 100, idleSeconds);
    server.Stop();
    instrument.Stop();
    return 0;
}
