// SPDX-License-Identifier: GPL-3.0-or-later
#include "remote/ScpiServer.h"

#include <QTcpSocket>

#include <algorithm>

#include "common/UserDialogs.h"
#include "remote/PeerState.h"

namespace kestrane {

struct ScpiServer::Connection {
    Connection(QTcpSocket* s, scpi::ScpiCommands& commands) : socket(s), session(commands) {}
    QPointer<QTcpSocket> socket;
    scpi::LineSplitter splitter;
    scpi::ScpiSession session;
    bool dead = false;
    bool waiting = false;  // a line of it is in the queue
};

ScpiServer::ScpiServer(TuningTarget& target, ChangeQueue& queue, UserDialogs& dialogs, RemoteEndpoint endpoint,
                       QObject* parent, Generator* generator)
    : QObject(parent), commands_(target, nullptr, generator), queue_(queue), dialogs_(dialogs), endpoint_(std::move(endpoint)) {
    nextTurn_.setSingleShot(true);
    nextTurn_.setInterval(0);
    connect(&nextTurn_, &QTimer::timeout, this, &ScpiServer::Pump);
    connect(&server_, &QTcpServer::newConnection, this, &ScpiServer::Accept);
}

ScpiServer::~ScpiServer() {
    Stop();
}

bool ScpiServer::Start() {
    if (server_.isListening()) return true;
    // "::" is every interface: one socket for IPv6 and IPv4 both, not IPv6 alone.
    const QHostAddress address =
        endpoint_.address == QHostAddress(QHostAddress::AnyIPv6) ? QHostAddress(QHostAddress::Any) : endpoint_.address;
    if (server_.listen(address, endpoint_.port)) return true;
    const std::string text = "Remote control cannot listen on " + endpoint_.address.toString().toStdString() +
                             " port " + std::to_string(endpoint_.port) + ": " +
                             server_.errorString().toStdString();
    dialogs_.ShowMessage(text, std::string(), MessageIcon::Information);
    return false;
}

void ScpiServer::Stop() {
    server_.close();
    nextTurn_.stop();
    for (auto& connection : connections_)
        if (!connection->dead) Drop(*connection);
    Sweep();
}

int ScpiServer::Connection_Count() const {
    // A client that has closed frees its slot at once, though its notice may not have
    // come through the event loop yet; its last lines still run before it goes.
    return static_cast<int>(std::count_if(connections_.begin(), connections_.end(), [](const auto& c) {
        return !c->dead && c->socket && !Peer_Has_Closed(c->socket->socketDescriptor());
    }));
}

void ScpiServer::Accept() {
    while (QTcpSocket* socket = server_.nextPendingConnection()) {
        if (Connection_Count() >= kMaxConnections || connections_.size() >= kMaxHeldConnections) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        // Qt stops reading from the system when this much waits unread, so a client
        // that sends faster than its lines run is held back by TCP itself.
        socket->setReadBufferSize(2 * scpi::LineSplitter::kMaxLineBytes);
        connect(socket, &QTcpSocket::readyRead, this, &ScpiServer::Pump);
        connect(socket, &QTcpSocket::disconnected, this, &ScpiServer::Pump);
        connections_.push_back(std::make_shared<Connection>(socket, commands_));
    }
}

std::optional<scpi::LineSplitter::Line> ScpiServer::Next_Line(Connection& connection) {
    // A client that has gone leaves its socket closed: the lines already taken in still
    // run, and nothing more is read.
    while (!connection.splitter.Has_Line() && connection.socket && connection.socket->isReadable()) {
        char buffer[kReadChunkBytes];
        const qint64 count = connection.socket->read(buffer, sizeof buffer);
        if (count <= 0) break;
        connection.splitter.Append(std::string_view(buffer, static_cast<std::size_t>(count)));
    }
    return connection.splitter.Next();
}

void ScpiServer::Pump() {
    // A line of ours processes pending window events at the end of its change; lines
    // that arrive meanwhile are taken when it is done.
    if (pumping_) {
        pumpAgain_ = true;
        return;
    }
    pumping_ = true;
    int budget = kLinesPerTurn;
    do {
        pumpAgain_ = false;
        for (bool progress = true; progress && budget > 0;) {
            progress = false;
            // By index: a client may connect while a line runs. Entries are removed
            // only after the loop.
            for (std::size_t i = 0; i < connections_.size() && budget > 0; ++i) {
                const std::shared_ptr<Connection> connection = connections_[i];
                if (connection->dead || connection->waiting) continue;
                std::optional<scpi::LineSplitter::Line> line = Next_Line(*connection);
                if (!line) {
                    if (!connection->socket || connection->socket->state() != QAbstractSocket::ConnectedState)
                        Drop(*connection);
                    continue;
                }
                progress = true;
                --budget;
                Run_Line(connection, std::move(*line));
            }
        }
    } while (pumpAgain_ && budget > 0);
    pumping_ = false;
    Sweep();
    if (budget <= 0) nextTurn_.start();
}

void ScpiServer::Run_Line(const std::shared_ptr<Connection>& connection, scpi::LineSplitter::Line line) {
    connection->waiting = true;
    Submit_Line(connection, [line = std::move(line)](Connection& c) {
        if (!line.tooLong) return c.session.Execute_Line(line.text);
        c.session.Line_Too_Long();
        return std::string();
    });
}

void ScpiServer::Submit_Line(const std::weak_ptr<Connection>& weak, std::function<std::string(Connection&)> run) {
    auto reply = std::make_shared<std::string>();
    queue_.Submit(
        Client::Remote,
        [weak, reply, run = std::move(run)] {
            const std::shared_ptr<Connection> c = weak.lock();
            if (!c || c->dead) return;
            *reply = run(*c);
        },
        [this, weak, reply] {
            const std::shared_ptr<Connection> c = weak.lock();
            if (!c) return;  // the server has gone
            if (c->dead) {
                c->waiting = false;
                return;
            }
            if (c->session.Waiting()) {
                // The rest of the line runs once the sweep has ended; no line of this
                // connection is read meanwhile.
                c->session.When_Ready([this, weak] {
                    // A connection outlives neither its server nor its drop.
                    if (weak.expired()) return;
                    Submit_Line(weak, [](Connection& waiting) { return waiting.session.Continue_Line(); });
                });
                return;
            }
            c->waiting = false;
            Write_Reply(*c, *reply);
            // A line that had to wait ran after the change before it; the connection's
            // next lines follow on the next turn of the event loop.
            if (!pumping_) nextTurn_.start();
        });
}

void ScpiServer::Write_Reply(Connection& connection, const std::string& reply) {
    if (!connection.socket || reply.empty() || !connection.socket->isWritable()) return;
    connection.socket->write(reply.data(), static_cast<qint64>(reply.size()));
    // Hand the reply to the system now rather than on the next loop turn: the client is
    // waiting for it.
    connection.socket->flush();
    if (connection.socket->bytesToWrite() > kMaxPendingReplyBytes) Drop(connection);
}

void ScpiServer::Drop(Connection& connection) {
    connection.dead = true;
    if (QTcpSocket* socket = connection.socket) {
        socket->disconnect(this);
        socket->abort();
        socket->deleteLater();
    }
}

void ScpiServer::Sweep() {
    if (pumping_) return;
    std::erase_if(connections_, [](const auto& connection) { return connection->dead; });
}

}  // namespace kestrane
