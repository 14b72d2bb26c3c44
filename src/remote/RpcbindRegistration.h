// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Registration of an RPC program with the system's rpcbind, through its local socket
// (rpcbind takes registrations only from there, where it knows who asks). One call at a
// time, each with a deadline of its own; nothing here throws. A registration left by a
// program that has gone (its port no longer answers a null call of the program) is
// replaced; one whose port still answers belongs to another running program and is left
// alone.
#include <cstdint>
#include <string>
#include <vector>

namespace kestrane::rpc {

class RpcbindRegistration {
public:
    static constexpr const char* kDefaultSocket = "/run/rpcbind.sock";
    static constexpr int kCallTimeoutMs = 2000;

    // Where a program listens: the netid ("tcp" or "tcp6") and the address text that a
    // connect to check it uses ("127.0.0.1", "::1").
    struct Listener {
        std::string netid;
        std::string address;
        std::uint16_t port = 0;
    };

    explicit RpcbindRegistration(std::string socketPath = kDefaultSocket) : socketPath_(std::move(socketPath)) {}
    ~RpcbindRegistration() { Unregister(); }
    RpcbindRegistration(const RpcbindRegistration&) = delete;
    RpcbindRegistration& operator=(const RpcbindRegistration&) = delete;

    // Registers program and version at every listener; on failure nothing stays
    // registered and `problem` says why.
    bool Register(std::uint32_t program, std::uint32_t version, const std::vector<Listener>& listeners,
                  std::string& problem);
    // Takes back what Register made; safe to call more than once. False, with the
    // reason in `problem`, when rpcbind could not be told.
    bool Unregister(std::string* problem = nullptr);
    bool Registered() const { return !registered_.empty(); }

    // The universal address of a listener: "127.0.0.1.19.137" for port 5001.
    static std::string Universal_Address(const Listener& listener);
    // The port registered for program and version over TCP (rpcbind's version 2 look-up,
    // the one VXI-11 clients make), 0 when none; false when rpcbind cannot be asked.
    bool Look_Up_Tcp_Port(std::uint32_t program, std::uint32_t version, std::uint16_t& port, std::string& problem);

private:
    // One call on a new connection to rpcbind; the results of a successful reply.
    bool Call(std::uint32_t version, std::uint32_t procedure, const std::string& arguments, std::string& results,
              std::string& problem);
    bool Set(bool set, std::uint32_t program, std::uint32_t version, const Listener& listener, bool& accepted,
             std::string& problem);

    std::string socketPath_;
    std::uint32_t program_ = 0;
    std::uint32_t version_ = 0;
    std::vector<Listener> registered_;
    std::uint32_t nextXid_ = 1;
};

}  // namespace kestrane::rpc
