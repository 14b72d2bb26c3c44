// SPDX-License-Identifier: GPL-3.0-or-later
// VXI-11's cost, side by side with the socket's, in-process with the real serial adapter
// against the simulated instrument on a pseudo-terminal and clients on loopback in a
// thread of their own. Needs the system's rpcbind running (VXI-11 registers with it).
//   1. command to last byte: "FREQ <f>;*OPC?" sent (device_write over VXI-11, a line over
//      the socket) until the simulator has read the last byte of the 'L' packet, then its
//      reply read; median and 90th percentile of each. A VXI-11 write is answered only
//      when its commands have run, so its figure holds the write's reply as well.
//   2. CPU of the window thread while idle with the status poll on: VXI-11 off, then on
//      with one link created and left idle.
//   3. *IDN? round trips per second by `lxi benchmark` (lxi-tools) over VXI-11 and over
//      the socket, when lxi is installed.
// Usage: vxi11_bench [commands, default 1000] [idle seconds, default 20] [lxi requests, default 1000]
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QEventLoop>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "bench/common/ProgramRig.h"
#include "bench/remote/Loopback.h"
#include "remote/OncRpc.h"
#include "remote/ScpiServer.h"
#include "remote/TunerTarget.h"
#include "remote/Vxi11Server.h"
#include "tools/instrument-sim/InstrumentSim.h"

using namespace kestrane;
using namespace kestrane::bench;

namespace {

void WithEventLoop(const std::function<void()>& work) {
    QEventLoop loop;
    std::thread worker([&] {
        work();
        QMetaObject::invokeMethod(&loop, "quit", Qt::QueuedConnection);
    });
    loop.exec();
    worker.join();
}

// A blocking VXI-11 client of one link, over the program's own RPC coding.
class Vxi11Client {
public:
    explicit Vxi11Client(quint16 port) : fd_(Connect(port)) {
        rpc::XdrWriter a;
        a.I32(1);
        a.Bool(false);
        a.U32(0);
        a.Opaque("inst0");
        const std::string results = Call(vxi11::kCreateLink, a);  // the reader only views it
        rpc::XdrReader in(results);
        std::int32_t error = -1;
        ok_ = in.I32(error) && error == 0 && in.I32(link_);
    }
    ~Vxi11Client() { ::close(fd_); }
    bool Ok() const { return ok_; }
    bool Write(const std::string& text) {
        rpc::XdrWriter a;
        a.I32(link_);
        a.U32(1000);
        a.U32(0);
        a.I32(vxi11::kEnd);
        a.Opaque(text);
        const std::string results = Call(vxi11::kDeviceWrite, a);  // the reader only views it
        rpc::XdrReader in(results);
        std::int32_t error = -1;
        return in.I32(error) && error == 0;
    }
    std::string Read() {
        rpc::XdrWriter a;
        a.I32(link_);
        a.U32(1024);
        a.U32(1000);
        a.U32(0);
        a.I32(0);
        a.I32(0);
        const std::string results = Call(vxi11::kDeviceRead, a);  // the reader only views it
        rpc::XdrReader in(results);
        std::int32_t error = -1, reason = 0;
        std::string data;
        if (!in.I32(error) || error != 0 || !in.I32(reason) || !in.Opaque(data, 1024)) return "<failed>";
        return data;
    }

private:
    std::string Call(std::uint32_t procedure, const rpc::XdrWriter& arguments) {
        const std::string request =
            rpc::Frame_Record(rpc::Call_Header(++xid_, vxi11::kCoreProgram, vxi11::kVersion, procedure) +
                              arguments.Bytes());
        if (::send(fd_, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size()))
            return {};
        rpc::RecordReader reader;
        char buffer[2048];
        for (;;) {
            const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
            if (n <= 0) return {};
            std::string_view input(buffer, static_cast<std::size_t>(n));
            if (reader.Feed(input) == rpc::RecordReader::State::Record) break;
        }
        const std::string record = reader.Take_Record();
        rpc::XdrReader in(record);
        if (!rpc::Read_Success_Reply(in, xid_)) return {};
        return record.substr(record.size() - in.Remaining());
    }

    int fd_;
    bool ok_ = false;
    std::int32_t link_ = 0;
    std::uint32_t xid_ = 0;
};

class LineClient {
public:
    explicit LineClient(quint16 port) : fd_(Connect(port)) {}
    ~LineClient() { ::close(fd_); }
    bool Ok() const { return fd_ >= 0; }
    bool Write(const std::string& text) {
        const std::string line = text + "\n";
        return ::send(fd_, line.data(), line.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(line.size());
    }
    std::string Read() {
        for (;;) {
            const std::size_t end = buffer_.find('\n');
            if (end != std::string::npos) {
                std::string line = buffer_.substr(0, end + 1);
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
    int fd_;
    std::string buffer_;
};

// Command to last byte with any client that can Write and Read.
template <class Client>
bool Latencies(Client& client, sim::InstrumentSim& instrument, int commands, std::vector<double>& latencies) {
    for (int i = 0; i < commands; ++i) {
        // Two frequencies 1 kHz apart: P0, N and L each time, the 'L' packet last.
        const std::string text = "FREQ " + std::to_string(100'000'000 + (i % 2) * 1000) + ";*OPC?";
        instrument.ClearRecord();
        const auto start = std::chrono::steady_clock::now();
        if (!client.Write(text)) {
            std::fprintf(stderr, "command %d: the write failed\n", i);
            return false;
        }
        if (!instrument.WaitForPackets(3, 2.0)) {
            std::fprintf(stderr, "command %d: %zu packets at the instrument, not 3\n", i, instrument.Packets().size());
            return false;
        }
        latencies.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        if (const std::string reply = client.Read(); reply != "1\n") {
            std::fprintf(stderr, "command %d: the reply was \"%s\", not 1\n", i, reply.c_str());
            return false;
        }
    }
    return true;
}

// The last line of `lxi benchmark` with the given options, run while the event loop runs.
std::string LxiBenchmark(const std::string& options) {
    std::string text;
    WithEventLoop([&] {
        FILE* pipe = ::popen(("lxi benchmark " + options + " 2>&1").c_str(), "r");
        if (!pipe) return;
        char line[512];
        while (std::fgets(line, sizeof line, pipe)) text = line;
        ::pclose(pipe);
    });
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    // The line also holds its progress count: only the result.
    if (const std::size_t at = text.find("Result: "); at != std::string::npos) text.erase(0, at + 8);
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    const int commands = argc > 1 ? std::stoi(argv[1]) : 1000;
    const double idleSeconds = argc > 2 ? std::stod(argv[2]) : 20.0;
    const int requests = argc > 3 ? std::stoi(argv[3]) : 1000;

    sim::InstrumentSim instrument;
    const std::string device = StartInstrument(instrument);
    if (device.empty()) return 1;
    bench::ProgramRig program(device);
    if (!program.Start()) return 1;
    frmMain& window = *program.window;
    Tuner& tuner = program.tuner;
    TunerTarget target(tuner);
    ScpiServer server(target, tuner.Queue(), program.dialogs, {QHostAddress(QHostAddress::LocalHost), 0});
    Vxi11Server vxi11(server.Commands(), tuner.Queue(), QHostAddress(QHostAddress::LocalHost));

    // 2 first, VXI-11 off: the window's poll has the whole idle time to itself.
    const double idleOff = EventLoopCpuShare(idleSeconds);
    std::string problem;
    if (!server.Start() || !vxi11.Start(problem)) {
        std::fprintf(stderr, "cannot start: %s\n", problem.c_str());
        return 1;
    }

    // 1. Command to last byte, the poll stopped so that only the commands send.
    window.lock_timer()->stop();
    std::vector<double> overVxi11, overSocket;
    bool ok = true;
    WithEventLoop([&] {
        Vxi11Client link(vxi11.Core_Port());
        LineClient line(server.Port());
        ok = link.Ok() && line.Ok() && Latencies(link, instrument, commands, overVxi11) &&
             Latencies(line, instrument, commands, overSocket);
    });
    if (!ok) {
        std::fprintf(stderr, "command latency run failed\n");
        return 1;
    }
    std::printf("command to last byte of 'L' (FREQ;*OPC?) over %d commands: VXI-11 median %.3f ms, p90 %.3f ms; "
                "socket median %.3f ms, p90 %.3f ms; VXI-11/socket %.2f (goal <= 1 ms median)\n",
                commands, Percentile(overVxi11, 0.5), Percentile(overVxi11, 0.9), Percentile(overSocket, 0.5),
                Percentile(overSocket, 0.9), Percentile(overVxi11, 0.5) / Percentile(overSocket, 0.5));

    // 3. lxi-tools' own benchmark, *IDN? round trips.
    window.lock_timer()->start();
    const std::string count = std::to_string(requests);
    std::printf("lxi benchmark, %d *IDN? requests: VXI-11: %s\n", requests,
                LxiBenchmark("-a 127.0.0.1 -c " + count).c_str());
    std::printf("lxi benchmark, %d *IDN? requests: socket: %s\n", requests,
                LxiBenchmark("-r -a 127.0.0.1 -p " + std::to_string(server.Port()) + " -c " + count).c_str());

    // 2. Idle with VXI-11 on and one idle link.
    double idleOn = 0;
    {
        std::unique_ptr<Vxi11Client> idle;
        WithEventLoop([&] { idle = std::make_unique<Vxi11Client>(vxi11.Core_Port()); });
        if (!idle->Ok()) return 1;
        idleOn = EventLoopCpuShare(idleSeconds);
    }
    std::printf("idle CPU, poll on, instrument answering: VXI-11 off %.3f %%, on with one idle link %.3f %% of one "
                "core over %.0f s each (goal <= 0.5 %%)\n",
                idleOff * 100, idleOn * 100, idleSeconds);
    vxi11.Stop();
    server.Stop();
    instrument.Stop();
    return 0;
}
