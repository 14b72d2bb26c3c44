// SPDX-License-Identifier: GPL-3.0-or-later
#include "remote/Vxi11Server.h"

#include <QTcpSocket>

#include <algorithm>

#include "control/ChangeQueue.h"

namespace kestrane {

struct Vxi11Server::Connection {
    QPointer<QTcpSocket> socket;
    bool abortChannel = false;
    int channel = 0;
    rpc::RecordReader reader;
    std::string input;                   // read from the socket, not yet fed to the reader
    std::optional<std::string> waiting;  // the call that waits for the device lock
    std::int32_t waitingLink = 0;
    QTimer lockTimer;                    // its lock timeout
    bool lockWaitOver = false;
    bool aborted = false;
    bool dead = false;
};

namespace {

constexpr std::size_t kReadChunkBytes = 4096;

// The next whole record of a connection, if one has arrived; `refused` when the stream
// broke the limits.
std::optional<std::string> NextRecord(QTcpSocket& socket, rpc::RecordReader& reader, std::string& input,
                                      bool& refused) {
    for (;;) {
        if (input.empty()) {
            char buffer[kReadChunkBytes];
            const qint64 count = socket.read(buffer, sizeof buffer);
            if (count <= 0) return std::nullopt;
            input.assign(buffer, static_cast<std::size_t>(count));
        }
        std::string_view rest(input);
        const rpc::RecordReader::State state = reader.Feed(rest);
        input.erase(0, input.size() - rest.size());
        if (state == rpc::RecordReader::State::Refused) {
            refused = true;
            return std::nullopt;
        }
        if (state == rpc::RecordReader::State::Record) return reader.Take_Record();
    }
}

}  // namespace

Vxi11Server::Vxi11Server(scpi::ScpiCommands& commands, ChangeQueue& queue, QHostAddress address,
                         std::string rpcbindSocket, QObject* parent)
    : QObject(parent),
      commands_(commands),
      queue_(queue),
      address_(std::move(address)),
      device_(commands),
      registration_(std::move(rpcbindSocket)) {
    busyRetry_.setSingleShot(true);
    busyRetry_.setInterval(kBusyRetryMs);
    connect(&busyRetry_, &QTimer::timeout, this, &Vxi11Server::Pump);
    nextTurn_.setSingleShot(true);
    nextTurn_.setInterval(0);
    connect(&nextTurn_, &QTimer::timeout, this, &Vxi11Server::Pump);
    connect(&core_, &QTcpServer::newConnection, this, [this] { Accept(core_, false); });
    connect(&abort_, &QTcpServer::newConnection, this, [this] { Accept(abort_, true); });
}

Vxi11Server::~Vxi11Server() {
    Stop();
}

bool Vxi11Server::Start(std::string& problem) {
    if (core_.isListening()) return true;
    // "::" listens on both IPv4 and IPv6, as the socket server does.
    const bool everyInterface = address_ == QHostAddress(QHostAddress::AnyIPv6);
    const QHostAddress listenAt = everyInterface ? QHostAddress(QHostAddress::Any) : address_;
    if (!core_.listen(listenAt, 0) || !abort_.listen(listenAt, 0)) {
        problem = "cannot listen on " + address_.toString().toStdString() + ": " +
                  (core_.isListening() ? abort_ : core_).errorString().toStdString();
        core_.close();
        abort_.close();
        return false;
    }
    device_.Set_Abort_Port(abort_.serverPort());

    std::vector<rpc::RpcbindRegistration::Listener> listeners;
    const quint16 port = core_.serverPort();
    if (everyInterface) {
        listeners.push_back({"tcp", "0.0.0.0", port});
        listeners.push_back({"tcp6", "::", port});
    } else if (address_.protocol() == QAbstractSocket::IPv4Protocol) {
        listeners.push_back({"tcp", address_.toString().toStdString(), port});
    } else {
        listeners.push_back({"tcp6", address_.toString().toStdString(), port});
    }
    if (!registration_.Register(vxi11::kCoreProgram, vxi11::kVersion, listeners, problem)) {
        core_.close();
        abort_.close();
        return false;
    }
    return true;
}

void Vxi11Server::Stop() {
    registration_.Unregister();
    core_.close();
    abort_.close();
    busyRetry_.stop();
    nextTurn_.stop();
    for (auto& connection : connections_)
        if (!connection->dead) Drop(*connection);
    Sweep();
}

void Vxi11Server::Accept(QTcpServer& server, bool abortChannel) {
    while (QTcpSocket* socket = server.nextPendingConnection()) {
        const auto live = std::count_if(connections_.begin(), connections_.end(), [abortChannel](const auto& c) {
            return !c->dead && c->abortChannel == abortChannel;
        });
        if (live >= kMaxConnections) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        // Qt stops reading from the system when this much waits: a client that sends
        // faster than its calls run is held back by TCP itself.
        socket->setReadBufferSize(static_cast<qint64>(rpc::RecordReader::kMaxFragmentBytes));
        connect(socket, &QTcpSocket::readyRead, this, &Vxi11Server::Pump);
        connect(socket, &QTcpSocket::disconnected, this, &Vxi11Server::Pump);
        auto connection = std::make_unique<Connection>();
        connection->socket = socket;
        connection->abortChannel = abortChannel;
        connection->channel = nextChannel_++;
        connection->lockTimer.setSingleShot(true);
        // A lock timeout is the client's: never end it early, as a coarse timer may.
        connection->lockTimer.setTimerType(Qt::PreciseTimer);
        Connection* c = connection.get();
        connect(&connection->lockTimer, &QTimer::timeout, this, [this, c] {
            c->lockWaitOver = true;
            Pump();
        });
        connections_.push_back(std::move(connection));
    }
}

void Vxi11Server::Send(Connection& connection, const std::string& reply) {
    // A client that has gone gets nothing written.
    if (!connection.socket || connection.socket->state() != QAbstractSocket::ConnectedState) return;
    const std::string framed = rpc::Frame_Record(reply);
    connection.socket->write(framed.data(), static_cast<qint64>(framed.size()));
    // The client is waiting for it: hand it to the system now, not on the next turn.
    connection.socket->flush();
    if (connection.socket->bytesToWrite() > kMaxPendingReplyBytes) Drop(connection);
}

void Vxi11Server::Run(Connection& connection, const std::string& record, vxi11::Device::Attempt attempt) {
    std::int32_t aborted = 0;
    vxi11::Device::Outcome outcome = connection.abortChannel
                                         ? device_.Abort_Call(record, aborted)
                                         : device_.Core_Call(connection.channel, record, attempt);
    using Kind = vxi11::Device::Outcome::Kind;
    if (outcome.kind == Kind::WaitForLock) {
        if (!connection.waiting) {
            connection.waiting = record;
            connection.waitingLink = outcome.link;
            connection.lockTimer.start(static_cast<int>(std::min<std::uint32_t>(outcome.lockTimeout_ms, INT32_MAX)));
        }
        return;
    }
    connection.waiting.reset();
    connection.lockTimer.stop();
    connection.lockWaitOver = connection.aborted = false;
    if (outcome.kind == Kind::Reply) Send(connection, outcome.reply);
    if (outcome.kind == Kind::Close) Drop(connection);
    if (aborted != 0) {
        for (auto& other : connections_)
            if (!other->dead && other->waiting && other->waitingLink == aborted) other->aborted = true;
        pumpAgain_ = true;
    }
}

void Vxi11Server::Retry_Waiting() {
    // The lock may have been given up: every waiting call tries again, in the order the
    // connections came.
    for (std::size_t i = 0; i < connections_.size(); ++i) {
        Connection& connection = *connections_[i];
        if (connection.dead || !connection.waiting) continue;
        using Attempt = vxi11::Device::Attempt;
        const Attempt attempt = connection.aborted        ? Attempt::Aborted
                                : connection.lockWaitOver ? Attempt::LockWaitOver
                                                          : Attempt::Try;
        const std::string record = *connection.waiting;
        Run(connection, record, attempt);
    }
}

void Vxi11Server::Pump() {
    // A change applied by hand, or a call of ours, processes pending window events at
    // its end; records that arrive meanwhile wait until it is done.
    if (pumping_) {
        pumpAgain_ = true;
        return;
    }
    if (queue_.Busy()) {
        busyRetry_.start();
        return;
    }
    pumping_ = true;
    int budget = kRecordsPerTurn;
    do {
        pumpAgain_ = false;
        Retry_Waiting();
        for (bool progress = true; progress && budget > 0;) {
            progress = false;
            // By index: a client may connect while a call runs. Entries are removed only
            // after the loop.
            for (std::size_t i = 0; i < connections_.size() && budget > 0; ++i) {
                Connection& connection = *connections_[i];
                if (connection.dead) continue;
                // A connection's later calls wait behind its waiting one.
                if (connection.waiting) {
                    if (!connection.socket || connection.socket->state() != QAbstractSocket::ConnectedState)
                        Drop(connection);
                    continue;
                }
                bool refused = false;
                std::optional<std::string> record =
                    connection.socket && connection.socket->isReadable()
                        ? NextRecord(*connection.socket, connection.reader, connection.input, refused)
                        : std::nullopt;
                if (!record) {
                    if (refused || !connection.socket ||
                        connection.socket->state() != QAbstractSocket::ConnectedState)
                        Drop(connection);
                    continue;
                }
                progress = true;
                --budget;
                Run(connection, *record, vxi11::Device::Attempt::Try);
                Retry_Waiting();
            }
        }
    } while (pumpAgain_ && budget > 0);
    pumping_ = false;
    Sweep();
    if (budget <= 0) nextTurn_.start();
}

void Vxi11Server::Drop(Connection& connection) {
    connection.dead = true;
    connection.waiting.reset();
    connection.lockTimer.stop();
    if (QTcpSocket* socket = connection.socket) {
        socket->disconnect(this);
        socket->abort();
        socket->deleteLater();
    }
}

void Vxi11Server::Sweep() {
    // The links of a connection that went are destroyed only here, never while one of
    // their calls may be running.
    if (pumping_) return;
    bool closed = false;
    for (const auto& connection : connections_) {
        if (connection->dead && !connection->abortChannel) {
            device_.Channel_Closed(connection->channel);
            closed = true;
        }
    }
    std::erase_if(connections_, [](const auto& connection) { return connection->dead; });
    // Their links may have held the lock that others wait for.
    if (closed && std::any_of(connections_.begin(), connections_.end(),
                              [](const auto& c) { return c->waiting.has_value(); }))
        nextTurn_.start();
}

}  // namespace kestrane
