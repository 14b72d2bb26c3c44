// SPDX-License-Identifier: GPL-3.0-or-later
// The window's input delay while remote status queries meet a silent instrument,
// measured in-process with the real serial adapter against the simulated instrument on
// a pseudo-terminal, which stops answering once the program has found and programmed it:
//   a client on loopback TCP, in a thread of its own, sends its status queries in one
//   write ("STAT:INST?" per line, pipelined) and reads their replies; meanwhile a second
//   thread posts an event to the window thread every 5 ms, as input arrives, and each
//   event notes how long it waited to be handled, and submits a change by hand (an empty
//   job of the control core's queue) that notes how long it waited to run. Reported:
//   the worst and the 99th percentile wait of both, the time until all replies were in,
//   and the replies.
// The window's own status poll is stopped, so that only the remote queries meet the
// instrument. With a third argument the instrument answers every packet that late
// instead of staying silent (below the 0.5 s deadline: every query is answered, none
// stands for the next); with "line" as the fourth, the queries go as one line joined
// by ';' instead of one line each.
// Usage: silent_status_bench [queries, default 20] [runs, default 3] [late reply ms, default 0: silent] [line]
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QEvent>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench/common/ProgramRig.h"
#include "bench/remote/Loopback.h"
#include "remote/ScpiServer.h"
#include "remote/TunerTarget.h"
#include "tools/instrument-sim/InstrumentSim.h"

using namespace kestrane;
using namespace kestrane::bench;
using Steady = std::chrono::steady_clock;

namespace {

const QEvent::Type kProbeType = static_cast<QEvent::Type>(QEvent::registerEventType());

// An input stand-in: posted from another thread with its time of posting.
struct ProbeEvent final : QEvent {
    ProbeEvent() : QEvent(kProbeType), posted(Steady::now()) {}
    Steady::time_point posted;
};

double Since_ms(Steady::time_point from) {
    return std::chrono::duration<double, std::milli>(Steady::now() - from).count();
}

// Lives on the window thread and notes each probe's wait, and the wait of the change by
// hand it submits.
class ProbeReceiver final : public QObject {
public:
    explicit ProbeReceiver(ChangeQueue& queue) : queue_(queue) {}
    bool event(QEvent* e) override {
        if (e->type() != kProbeType) return QObject::event(e);
        const Steady::time_point posted = static_cast<ProbeEvent*>(e)->posted;
        {
            std::lock_guard lock(mutex);
            waits_ms.push_back(Since_ms(posted));
        }
        queue_.Submit(Client::Hand, [this, posted] {
            std::lock_guard lock(mutex);
            handWaits_ms.push_back(Since_ms(posted));
        });
        return true;
    }
    std::mutex mutex;
    std::vector<double> waits_ms;
    std::vector<double> handWaits_ms;

private:
    ChangeQueue& queue_;
};

// Reads until `lines` line feeds have come, or the connection ends.
std::string ReadLines(int fd, int lines) {
    std::string text;
    char chunk[512];
    while (std::count(text.begin(), text.end(), '\n') < lines) {
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0) break;
        text.append(chunk, static_cast<std::size_t>(n));
    }
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    const int queries = argc > 1 ? std::stoi(argv[1]) : 20;
    const int runs = argc > 2 ? std::stoi(argv[2]) : 3;
    const int lateReply_ms = argc > 3 ? std::stoi(argv[3]) : 0;
    const bool oneLine = argc > 4 && std::string(argv[4]) == "line";

    sim::InstrumentSim instrument;
    const std::string device = StartInstrument(instrument);
    if (device.empty()) return 1;
    bench::ProgramRig program(device);
    if (!program.Start()) return 1;
    program.window->lock_timer()->stop();
    TunerTarget target(program.tuner);
    ScpiServer server(target, program.tuner.Queue(), program.dialogs, {QHostAddress(QHostAddress::LocalHost), 0});
    if (!server.Start()) return 1;
    const quint16 port = server.Port();

    sim::SimOptions options = instrument.Options();
    options.silent = lateReply_ms <= 0;
    options.lateReplyMs = lateReply_ms;
    instrument.SetOptions(options);
    const char* const instrumentKind = lateReply_ms > 0 ? "late-answering instrument" : "silent instrument";

    std::string lines;
    for (int i = 0; i < queries; ++i) lines += !oneLine ? "STAT:INST?\n" : i > 0 ? ";STAT:INST?" : "STAT:INST?";
    if (oneLine) lines += '\n';
    const int replyLines = oneLine ? 1 : queries;

    double worst_ms = 0;
    double handWorst_ms = 0;
    for (int run = 0; run < runs; ++run) {
        ProbeReceiver receiver(program.tuner.Queue());
        std::atomic<bool> done{false};
        std::string replies;
        double allReplies_s = 0;
        QEventLoop loop;
        std::thread probes([&] {
            while (!done) {
                QCoreApplication::postEvent(&receiver, new ProbeEvent);
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });
        std::thread client([&] {
            const int fd = Connect(port);
            if (fd >= 0) {
                const auto start = Steady::now();
                (void)!::send(fd, lines.data(), lines.size(), MSG_NOSIGNAL);
                replies = ReadLines(fd, replyLines);
                allReplies_s = std::chrono::duration<double>(Steady::now() - start).count();
                ::close(fd);
            }
            // A little more input after the last reply, so that a wait at the end counts.
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            done = true;
            QMetaObject::invokeMethod(&loop, "quit", Qt::QueuedConnection);
        });
        loop.exec();
        client.join();
        probes.join();
        QCoreApplication::sendPostedEvents(&receiver, kProbeType);

        const long answered = std::count(replies.begin(), replies.end(), '\n');
        if (answered < replyLines || receiver.waits_ms.empty() || receiver.handWaits_ms.empty()) {
            std::fprintf(stderr, "run %d: %ld of %d replies\n", run, answered, replyLines);
            return 1;
        }
        const double runWorst = *std::max_element(receiver.waits_ms.begin(), receiver.waits_ms.end());
        const double handWorst = *std::max_element(receiver.handWaits_ms.begin(), receiver.handWaits_ms.end());
        worst_ms = std::max(worst_ms, runWorst);
        handWorst_ms = std::max(handWorst_ms, handWorst);
        std::printf("run %d: %d status queries%s, %s: worst input wait %.1f ms, p99 %.1f ms, median %.2f ms "
                    "over %zu inputs; change by hand waited at worst %.1f ms, p99 %.1f ms; all replies after "
                    "%.2f s; first reply \"%s\"\n",
                    run, queries, oneLine ? " in one line" : "", instrumentKind, runWorst,
                    Percentile(receiver.waits_ms, 0.99), Percentile(receiver.waits_ms, 0.5), receiver.waits_ms.size(),
                    handWorst, Percentile(receiver.handWaits_ms, 0.99), allReplies_s,
                    replies.substr(0, std::min<std::size_t>(replies.find('\n'), 40)).c_str());
        // The next run starts after the instrument's failed answer has aged.
        QEventLoop pause;
        QTimer::singleShot(1500, &pause, &QEventLoop::quit);
        pause.exec();
    }
    std::printf("worst input wait over %d runs: %.1f ms, change by hand %.1f ms (one status exchange: %d ms)\n", runs,
                worst_ms, handWorst_ms, lateReply_ms > 0 ? lateReply_ms : 500);
    server.Stop();
    instrument.Stop();
    return 0;
}
