// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Remote control as a VXI-11 instrument (the "TCPIP::host::INSTR" resource): the core
// and abort channels on the window thread's event loop, registered with the system's
// rpcbind where the socket server's BIND address says. It only moves RPC records between
// clients and the Vxi11Device. What changes the instrument or the window runs as jobs of
// the control core's queue, as the socket server's commands do: each command of the
// lines a write brings is one job, one a turn of the event loop, so a change by hand
// waits for one remote command at most; the write is answered when its last line has
// run, so *OPC? answers when the link's changes are done, and a connection reads no
// further call meanwhile. Calls that touch only the link (read, serial poll, clear,
// lock) are answered at once, up to 16 a turn. A call that waits for the device lock
// lets the others go on and runs again when the lock is given up, its lock timeout ends
// or device_abort names its link. Nothing polls.
//
// A call's io_timeout bounds how long its work waits: a write whose first command, or a
// trigger, remote or local call whose job, has not begun when it runs out (held while
// a modal window is open, or behind other clients' work) is taken out of the queue and
// answered with an I/O timeout, so that it never runs later; a write whose line waits
// for a sweep's end (*WAI, *OPC?) is given up there the same way. Work that has begun is
// never cut: a command runs to its end, and a write whose commands have begun runs its
// lines to their end, unless a line of it comes to wait for a sweep after its time ran
// out. An io_timeout of 0 waits for nothing; 0xFFFFFFFF waits without end.
//
// Bounds, whatever the clients do: at most 16 core and 16 abort connections (with those
// closed whose links are still being taken down, at most 64 held), one record of at most
// 64 KiB held per connection and one call read ahead (a larger fragment closes it), and
// at most 256 KiB of replies for a client that does not read (it is closed beyond that).
// Without rpcbind, Start fails with the reason and nothing listens.
#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QTimer>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "remote/OncRpc.h"
#include "remote/RpcbindRegistration.h"
#include "remote/Vxi11Device.h"

class QTcpSocket;

namespace kestrane {

class ChangeQueue;

class Vxi11Server final : public QObject {
    Q_OBJECT
public:
    static constexpr int kMaxConnections = 16;
    static constexpr std::size_t kMaxHeldConnections = 4 * kMaxConnections;
    static constexpr qint64 kMaxPendingReplyBytes = 256 * 1024;
    static constexpr int kRecordsPerTurn = 16;

    // `rpcbindSocket`: where rpcbind takes registrations (tests give their own).
    Vxi11Server(scpi::ScpiCommands& commands, ChangeQueue& queue, QHostAddress address,
                std::string rpcbindSocket = rpc::RpcbindRegistration::kDefaultSocket, QObject* parent = nullptr);
    ~Vxi11Server() override;

    // Listens and registers; when either fails nothing listens and `problem` says why.
    bool Start(std::string& problem);
    // Takes the registration back, stops listening and closes every connection.
    void Stop();
    // Takes the registration back only: for the ending path, which does not return.
    // False, with the reason, when rpcbind could not be told.
    bool Unregister(std::string& problem) { return registration_.Unregister(&problem); }
    bool Is_Listening() const { return core_.isListening(); }
    quint16 Core_Port() const { return core_.serverPort(); }
    quint16 Abort_Port() const { return abort_.serverPort(); }
    std::size_t Link_Count() const { return device_.Link_Count(); }

private:
    struct Connection;
    using ConnectionPtr = std::shared_ptr<Connection>;

    void Accept(QTcpServer& server, bool abortChannel);
    // One turn: the calls that have arrived and those waiting for the lock that may now
    // go on, connection by connection, with at most one job (a command, or a call that
    // changes something) handed to the queue; the rest follows on the next turn, after
    // the window's pending events.
    void Pump();
    // Runs one call of a connection (or its call that waits for the lock, again).
    void Run(const ConnectionPtr& connection, std::string record, vxi11::Device::Attempt attempt);
    void Run_Abort_Call(const ConnectionPtr& connection, const std::string& record);
    // What a core call came to: wait for the lock, run the write's lines, or answer.
    void Finish(const ConnectionPtr& connection, std::string record, vxi11::Device::Outcome outcome);
    // The next command of the connection's write, as a job.
    void Run_Command(const ConnectionPtr& connection);
    // Times the io_timeout of `record`, the call whose work is about to wait.
    void Start_Io_Timer(Connection& connection, std::string_view record);
    // The io_timeout of the connection's waiting call ran out.
    void Io_Time_Up(const ConnectionPtr& connection);
    // Answers the connection's write with an I/O timeout; what is left of it never runs.
    void Time_Out_Write(const ConnectionPtr& connection);
    void Answer(const ConnectionPtr& connection, const vxi11::Device::Outcome& outcome);
    void Send(Connection& connection, const std::string& reply);
    // Closes the connection; its links are destroyed by a job of the queue, after any
    // of their lines still there.
    void Drop(const ConnectionPtr& connection);
    void Sweep();
    // The pump runs again on the next turn of the event loop, after the events pending.
    void Next_Turn();

    scpi::ScpiCommands& commands_;
    ChangeQueue& queue_;
    QHostAddress address_;
    vxi11::Device device_;
    rpc::RpcbindRegistration registration_;
    QTcpServer core_;
    QTcpServer abort_;
    // Shared with the jobs of their calls that wait in the queue.
    std::vector<ConnectionPtr> connections_;
    int nextChannel_ = 1;
    bool pumping_ = false;
    bool turnPosted_ = false;  // a turn is asked for
    bool turnWanted_ = false;  // asked for while the pump runs
    // Commands and calls of ours in the queue: at most one.
    int jobsQueued_ = 0;
    std::size_t nextConnection_ = 0;
};

}  // namespace kestrane
