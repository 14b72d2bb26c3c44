// SPDX-License-Identifier: GPL-3.0-or-later
#include "remote/RpcbindRegistration.h"

#ifndef _WIN32
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <chrono>
#include <cstring>

#include "remote/OncRpc.h"

namespace kestrane::rpc {

namespace {

// rpcbind's program number. Version 2 is the portmapper protocol, used here only for the port
// look-up; version 3 is the rpcbind protocol, used for SET and UNSET.
constexpr std::uint32_t kRpcbindProgram = 100000;
constexpr std::uint32_t kPortmapVersion = 2;
constexpr std::uint32_t kRpcbindVersion = 3;
constexpr std::uint32_t kSetProcedure = 1;
constexpr std::uint32_t kUnsetProcedure = 2;
constexpr std::uint32_t kGetPortProcedure = 3;
// The protocol field of the version 2 look-up holds the IP protocol number, and 6 is TCP.
constexpr std::uint32_t kTcpProtocol = 6;
// A single deadline for the whole stale check: connect, send and reply together.
constexpr int kStaleCheckMs = 1000;

using Clock = std::chrono::steady_clock;

#ifndef _WIN32
// Clamped at zero because poll would wait without end on a negative timeout once the deadline has
// passed; zero makes it only check.
int MsLeft(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// Waits for `events` on `fd` until the deadline; true when they came.
bool WaitFor(int fd, short events, Clock::time_point deadline) {
    // EINTR restarts the wait with whatever time is left; a timeout or any other error answers
    // false.
    for (;;) {
        pollfd p{fd, events, 0};
        const int n = ::poll(&p, 1, MsLeft(deadline));
        if (n > 0) return true;
        if (n == 0 || errno != EINTR) return false;
    }
}

// Closes its socket when it goes out of scope, so every early return in the functions below
// releases the descriptor.
struct Descriptor {
    int fd = -1;
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
};

// Reads errno when called, so it must come straight after the call that failed, before anything
// else can change errno.
std::string SystemText(const char* what) {
    return std::string(what) + ": " + std::strerror(errno);
}

// Whether the program is served at the address and port: a null call of it gets an
// accepted reply in time. A port where nothing listens, or something else, or a
// connection that reaches itself, does not serve it.
bool ServesProgram(const std::string& address, std::uint16_t port, std::uint32_t program, std::uint32_t version) {
    // One storage holds either family; only the view that matches the address is filled, and
    // `length` says how much of it connect reads.
    sockaddr_storage storage{};
    socklen_t length = 0;
    auto* v4 = reinterpret_cast<sockaddr_in*>(&storage);
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&storage);
    // A listener on every interface is checked on loopback.
    if (address == "0.0.0.0" || ::inet_pton(AF_INET, address.c_str(), &v4->sin_addr) == 1) {
        if (address == "0.0.0.0") ::inet_pton(AF_INET, "127.0.0.1", &v4->sin_addr);
        v4->sin_family = AF_INET;
        v4->sin_port = htons(port);
        length = sizeof *v4;
    } else if (address == "::" || ::inet_pton(AF_INET6, address.c_str(), &v6->sin6_addr) == 1) {
        // "::" is tested before inet_pton so that it can be replaced by ::1; any other IPv6 text
        // is used as inet_pton read it.
        if (address == "::") v6->sin6_addr = in6addr_loopback;
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(port);
        length = sizeof *v6;
    } else {
        // Text of neither family counts as not served, so Register treats the old registration as
        // stale.
        return false;
    }
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(kStaleCheckMs);
    // Non-blocking, so that both the connect and the wait for the reply keep to the one deadline.
    Descriptor s{::socket(storage.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0)};
    if (s.fd < 0) return true;  // cannot tell: taken to be served
    if (::connect(s.fd, reinterpret_cast<sockaddr*>(&storage), length) != 0) {
        // A non-blocking connect usually fails with EINPROGRESS. Writability then means it
        // finished, and SO_ERROR says whether it reached the port; refused or timed out both mean
        // not served.
        if (errno != EINPROGRESS || !WaitFor(s.fd, POLLOUT, deadline)) return false;
        int error = 0;
        socklen_t size = sizeof error;
        ::getsockopt(s.fd, SOL_SOCKET, SO_ERROR, &error, &size);
        if (error != 0) return false;
    }
    const std::uint32_t xid = 0x6B657374;  // any: the reply must carry it back
    // A null call: procedure 0 with no arguments, which any server of the program answers with an
    // accepted success and empty results.
    const std::string call = Frame_Record(Call_Header(xid, program, version, 0));
    // MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE; a short send is taken as not served
    // rather than retried.
    if (::send(s.fd, call.data(), call.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(call.size())) return false;
    // The default limit of 64 KiB bounds what the check will hold; a longer reply is Refused and
    // counts as not served.
    RecordReader reader;
    char buffer[256];
    for (;;) {
        if (!WaitFor(s.fd, POLLIN, deadline)) return false;
        const ssize_t n = ::recv(s.fd, buffer, sizeof buffer, 0);
        // 0 is an orderly close before a whole record came.
        if (n <= 0) return false;
        std::string_view input(buffer, static_cast<std::size_t>(n));
        const RecordReader::State state = reader.Feed(input);
        if (state == RecordReader::State::Refused) return false;
        if (state == RecordReader::State::Record) break;
    }
    const std::string record = reader.Take_Record();
    XdrReader in(record);
    // Only an accepted success that carries the same xid counts. A reply that rejects the program
    // or version, or garbage, means the port serves something else.
    return Read_Success_Reply(in, xid);
}

#else
// Windows has no rpcbind, and so nothing is registered there to be checked.
bool ServesProgram(const std::string&, std::uint16_t, std::uint32_t, std::uint32_t) {
    return true;
}
#endif

}  // namespace

// The port is split into its high and low bytes: 5025 = 19 * 256 + 161, giving "127.0.0.1.19.161".
std::string RpcbindRegistration::Universal_Address(const Listener& listener) {
    return listener.address + "." + std::to_string(listener.port >> 8) + "." + std::to_string(listener.port & 0xFF);
}

#ifndef _WIN32
bool RpcbindRegistration::Call(std::uint32_t version, std::uint32_t procedure, const std::string& arguments,
                               std::string& results, std::string& problem) {
    // One deadline covers both sending the call and waiting for its reply.
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(kCallTimeoutMs);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // sun_path needs room for the terminating null as well, hence >=.
    if (socketPath_.size() >= sizeof address.sun_path) {
        problem = "the path of rpcbind's socket is too long";
        return false;
    }
    // Copies the terminating null too.
    std::memcpy(address.sun_path, socketPath_.c_str(), socketPath_.size() + 1);
    Descriptor s{::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)};
    if (s.fd < 0) {
        problem = SystemText("socket");
        return false;
    }
    // This connect blocks; the socket becomes non-blocking only after it, so that the sends and
    // reads below can keep to the deadline.
    if (::connect(s.fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        problem = "rpcbind is not running (" + socketPath_ + ": " + std::strerror(errno) + ")";
        return false;
    }
    ::fcntl(s.fd, F_SETFL, ::fcntl(s.fd, F_GETFL) | O_NONBLOCK);

    // Each call takes a new xid, so a reply is matched only to its own call.
    const std::uint32_t xid = nextXid_++;
    const std::string request = Frame_Record(Call_Header(xid, kRpcbindProgram, version, procedure) + arguments);
    // Loops until every byte is taken. A send that takes nothing, or that would block or is
    // interrupted, waits for room until the deadline; any other error ends the call.
    for (std::size_t sent = 0; sent < request.size();) {
        const ssize_t n = ::send(s.fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
        } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
            problem = SystemText("writing to rpcbind");
            return false;
        } else if (!WaitFor(s.fd, POLLOUT, deadline)) {
            problem = "rpcbind did not take the call in time";
            return false;
        }
    }
    RecordReader reader;
    char buffer[1024];
    for (;;) {
        // Reads first and polls only when nothing is ready, so a reply that is already waiting
        // costs no poll.
        const ssize_t n = ::recv(s.fd, buffer, sizeof buffer, 0);
        if (n == 0) {
            problem = "rpcbind closed the connection";
            return false;
        }
        if (n < 0) {
            if (errno != EAGAIN && errno != EINTR) {
                problem = SystemText("reading from rpcbind");
                return false;
            }
            if (!WaitFor(s.fd, POLLIN, deadline)) {
                problem = "rpcbind did not answer in time";
                return false;
            }
            continue;
        }
        std::string_view input(buffer, static_cast<std::size_t>(n));
        const RecordReader::State state = reader.Feed(input);
        // A reply over the default 64 KiB limit ends the call instead of being buffered.
        if (state == RecordReader::State::Refused) {
            problem = "rpcbind's answer is too long";
            return false;
        }
        if (state == RecordReader::State::Record) break;
    }
    const std::string record = reader.Take_Record();
    XdrReader in(record);
    if (!Read_Success_Reply(in, xid)) {
        problem = "rpcbind refused the call";
        return false;
    }
    // The results are what is left of the record after the reply header: Remaining gives the bytes
    // the reader left, so the offset skips what Read_Success_Reply consumed.
    results.assign(record, record.size() - in.Remaining(), std::string::npos);
    return true;
}

#else
bool RpcbindRegistration::Call(std::uint32_t, std::uint32_t, const std::string&, std::string&, std::string& problem) {
    problem = "there is no rpcbind on Windows";
    return false;
}
#endif

// Version 3 SET and UNSET take the same five arguments: program, version, netid, universal address
// and owner. UNSET sends an empty address. The owner is the effective user id as decimal text.
bool RpcbindRegistration::Set(bool set, std::uint32_t program, std::uint32_t version, const Listener& listener,
                              bool& accepted, std::string& problem) {
    XdrWriter arguments;
    arguments.U32(program);
    arguments.U32(version);
    arguments.Opaque(listener.netid);
    arguments.Opaque(set ? Universal_Address(listener) : std::string());
#ifndef _WIN32
    arguments.Opaque(std::to_string(::geteuid()));
#else
    arguments.Opaque({});
#endif
    std::string results;
    if (!Call(kRpcbindVersion, set ? kSetProcedure : kUnsetProcedure, arguments.Bytes(), results, problem))
        return false;
    XdrReader in(results);
    // The result is one XDR boolean; `accepted` false means rpcbind declined, which is not an
    // error of this call.
    if (!in.Bool(accepted)) {
        problem = "rpcbind's answer cannot be read";
        return false;
    }
    return true;
}

bool RpcbindRegistration::Look_Up_Tcp_Port(std::uint32_t program, std::uint32_t version, std::uint16_t& port,
                                           std::string& problem) {
    // The version 2 look-up takes program, version, protocol and a port; the port is sent as 0.
    XdrWriter arguments;
    arguments.U32(program);
    arguments.U32(version);
    arguments.U32(kTcpProtocol);
    arguments.U32(0);
    std::string results;
    if (!Call(kPortmapVersion, kGetPortProcedure, arguments.Bytes(), results, problem)) return false;
    XdrReader in(results);
    std::uint32_t value = 0;
    // A value above 65535 cannot be a port and is treated as an unreadable answer.
    if (!in.U32(value) || value > 65535) {
        problem = "rpcbind's answer cannot be read";
        return false;
    }
    port = static_cast<std::uint16_t>(value);
    return true;
}

bool RpcbindRegistration::Register(std::uint32_t program, std::uint32_t version,
                                   const std::vector<Listener>& listeners, std::string& problem) {
    // Any earlier registration is taken back first, so that registered_ holds only what this call
    // makes and program_ and version_ are the ones Unregister will use.
    Unregister();
    program_ = program;
    version_ = version;
    for (const Listener& listener : listeners) {
        bool accepted = false;
        // A failed call to rpcbind rolls back the listeners already registered in this loop.
        if (!Set(true, program, version, listener, accepted, problem)) {
            Unregister();
            return false;
        }
        if (!accepted) {
            // Taken already. A program that went without taking it back leaves a port
            // where nothing answers: that registration is replaced. Otherwise another
            // program serves it and keeps it.
            std::uint16_t port = 0;
            std::string lookUpProblem;
            // Stale only when the look-up works, finds a port and that port does not answer a null
            // call. The look-up's own problem goes to a local string and is not reported.
            const bool stale = Look_Up_Tcp_Port(program, version, port, lookUpProblem) && port != 0 &&
                               !ServesProgram(listener.address, port, program, version);
            bool removed = false;
            // Replacement needs all four steps: stale, the unset call works, rpcbind says it
            // removed the entry, and the new set is accepted. Any step that fails falls through to
            // the error below, which overwrites whatever `problem` Set left.
            if (stale && Set(false, program, version, listener, removed, problem) && removed &&
                Set(true, program, version, listener, accepted, problem) && accepted) {
                registered_.push_back(listener);
                continue;
            }
            // For example "program 7 version 1 (tcp6) is registered with rpcbind by another
            // program".
            problem = "program " + std::to_string(program) + " version " + std::to_string(version) + " (" +
                      listener.netid + ") is registered with rpcbind by another program";
            // Takes back the listeners registered before this one, so a failure leaves nothing
            // registered.
            Unregister();
            return false;
        }
        registered_.push_back(listener);
    }
    return true;
}

// Keeps going after a failure, so every listener is tried. Only the first failure's reason is
// reported, and registered_ is emptied either way, so a second call does nothing and answers true.
bool RpcbindRegistration::Unregister(std::string* problem) {
    bool done = true;
    for (const Listener& listener : registered_) {
        bool removed = false;
        std::string why;
        if (!Set(false, program_, version_, listener, removed, why) || !removed) {
            // When the call itself worked but rpcbind answered false, `why` is empty and a message
            // naming the netid takes its place.
            if (problem && done) *problem = why.empty() ? "rpcbind kept the registration (" + listener.netid + ")" : why;
            done = false;
        }
    }
    registered_.clear();
    return done;
}

}  // namespace kestrane::rpc
