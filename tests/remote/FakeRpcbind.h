// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A stand-in for the system's rpcbind at a local socket of the test's own, so that the
// VXI-11 server starts without the machine's: every call, one per connection as the
// registration makes them, is answered TRUE (set and unset accepted). It serves from a
// thread of its own, since the registration's calls block the window thread.
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>

#include "remote/OncRpc.h"

namespace kestrane::test {

class FakeRpcbind {
public:
    explicit FakeRpcbind(std::string path) : path_(std::move(path)) {
        listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path_.c_str(), sizeof address.sun_path - 1);
        listening_ = ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                     ::listen(listener_, 4) == 0;
        thread_ = std::thread([this] { Serve(); });
    }
    ~FakeRpcbind() {
        stop_ = true;
        thread_.join();
        ::close(listener_);
        ::unlink(path_.c_str());
    }
    FakeRpcbind(const FakeRpcbind&) = delete;
    FakeRpcbind& operator=(const FakeRpcbind&) = delete;

    bool Listening() const { return listening_; }
    int Calls() const { return calls_; }

private:
    void Serve() {
        while (!stop_) {
            pollfd p{listener_, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0) continue;
            const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) continue;
            Answer(fd);
            ::close(fd);
        }
    }
    void Answer(int fd) {
        rpc::RecordReader reader;
        char buffer[1024];
        for (;;) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 2000) <= 0) return;
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0) return;
            std::string_view input(buffer, static_cast<std::size_t>(n));
            const rpc::RecordReader::State state = reader.Feed(input);
            if (state == rpc::RecordReader::State::Refused) return;
            if (state == rpc::RecordReader::State::Record) break;
        }
        const std::string record = reader.Take_Record();
        rpc::XdrReader in(record);
        rpc::Call call;
        if (rpc::Read_Call(in, call) != rpc::CallHeader::Ok) return;
        ++calls_;
        rpc::XdrWriter accepted;
        accepted.Bool(true);
        const std::string reply = rpc::Frame_Record(rpc::Accepted_Reply(call.xid, rpc::Accept::Success, accepted.Bytes()));
        (void)::send(fd, reply.data(), reply.size(), MSG_NOSIGNAL);
    }

    std::string path_;
    int listener_ = -1;
    bool listening_ = false;
    std::atomic<bool> stop_{false};
    std::atomic<int> calls_{0};
    std::thread thread_;
};

}  // namespace kestrane::test
