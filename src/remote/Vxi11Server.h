// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Remote control as a VXI-11 instrument (the "TCPIP::host::INSTR" resource): the core
// and abort channels on the window thread's event loop, registered with the system's
// rpcbind where the socket server's BIND address says. It only moves RPC records between
// clients and the Vxi11Device; calls run one at a time, never inside a change made by
// hand, and a call that waits for the device lock lets the others go on.
//
// Bounds, whatever the clients do: at most 16 core and 16 abort connections, one record
// of at most 64 KiB held per connection (a larger fragment closes it), one call waiting
// per connection, and at most 256 KiB of replies for a client that does not read (it is
// closed beyond that). Without rpcbind, Start fails with the reason and nothing listens.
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
    static constexpr qint64 kMaxPendingReplyBytes = 256 * 1024;
    static constexpr int kBusyRetryMs = 10;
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

    void Accept(QTcpServer& server, bool abortChannel);
    void Pump();
    // Runs one record of a connection (or its waiting call again) and sends the reply.
    void Run(Connection& connection, const std::string& record, vxi11::Device::Attempt attempt);
    void Retry_Waiting();
    void Send(Connection& connection, const std::string& reply);
    void Drop(Connection& connection);
    void Sweep();

    scpi::ScpiCommands& commands_;
    ChangeQueue& queue_;
    QHostAddress address_;
    vxi11::Device device_;
    rpc::RpcbindRegistration registration_;
    QTcpServer core_;
    QTcpServer abort_;
    QTimer busyRetry_;
    QTimer nextTurn_;
    std::vector<std::unique_ptr<Connection>> connections_;
    int nextChannel_ = 1;
    bool pumping_ = false;
    bool pumpAgain_ = false;
};

}  // namespace kestrane
