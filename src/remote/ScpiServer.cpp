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
    bool tooLong = false;  // the running line is one that was too long
    bool parked = false;     // its line waits for a sweep's end
    bool resumable = false;  // the sweep has ended: its line goes on at the next turn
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
    // A command still in the queue finds its connection gone and runs nothing.
    running_.reset();
    commandQueued_ = false;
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
        connect(socket, &QTcpSocket::readyRead, this, &ScpiServer::Next_Turn);
        connect(socket, &QTcpSocket::disconnected, this, &ScpiServer::Next_Turn);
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

void ScpiServer::Next_Turn() {
    // A line that arrives while nothing is queued and no turn is pending runs now: the
    // window's events have had their turn since the last command.
    if (!commandQueued_ && !nextTurn_.isActive()) Pump();
}

void ScpiServer::Pump() {
    if (commandQueued_) return;
    if (running_ && running_->dead) running_.reset();
    // A line whose sweep has ended goes on before any new line.
    for (std::size_t i = 0; !running_ && i < connections_.size(); ++i) {
        if (connections_[i]->dead || !connections_[i]->resumable) continue;
        running_ = connections_[i];
        running_->resumable = false;
    }
    const auto closed = [](const Connection& c) {
        return !c.socket || c.socket->state() != QAbstractSocket::ConnectedState;
    };
    // The line of the next connection, in turn, that has one; a connection that has
    // closed and has no line left goes.
    for (std::size_t k = 0; !running_ && k < connections_.size(); ++k) {
        const std::size_t i = (nextConnection_ + k) % connections_.size();
        const std::shared_ptr<Connection>& connection = connections_[i];
        if (connection->dead || connection->parked || connection->resumable) continue;
        std::optional<scpi::LineSplitter::Line> line = Next_Line(*connection);
        if (!line) {
            if (closed(*connection)) Drop(*connection);
            continue;
        }
        nextConnection_ = i + 1;
        running_ = connection;
        running_->tooLong = line->tooLong;
        if (!line->tooLong) running_->session.Begin_Line(line->text);
    }
    Sweep();
    if (running_) Run_Command();
}

void ScpiServer::Run_Command() {
    commandQueued_ = true;
    const std::weak_ptr<Connection> weak = running_;
    queue_.Submit(
        Client::Remote,
        [weak] {
            const std::shared_ptr<Connection> c = weak.lock();
            if (!c || c->dead) return;
            if (c->tooLong)
                c->session.Line_Too_Long();
            else
                c->session.Run_Next_Command();
        },
        [this, weak] {
            const std::shared_ptr<Connection> c = weak.lock();
            if (!c) return;  // the server has stopped or gone
            commandQueued_ = false;
            if (c->dead) {
                // Stopped: nothing more of it runs.
            } else if (!c->tooLong && c->session.Waiting()) {
                // A *WAI or *OPC? waits for a single sweep's end: the other connections'
                // lines go on meanwhile, and no further line of this one is read.
                c->parked = true;
                running_.reset();
                c->session.When_Ready([this, weak] {
                    // A connection outlives neither its server nor its drop.
                    const std::shared_ptr<Connection> waiting = weak.lock();
                    if (!waiting || waiting->dead) return;
                    waiting->parked = false;
                    waiting->resumable = true;
                    nextTurn_.start();
                });
            } else if (c->tooLong || !c->session.Line_Has_Next()) {
                const std::string reply = c->tooLong ? std::string() : c->session.End_Line();
                running_.reset();
                Write_Reply(*c, reply);
            }
            // The window's events come before the next command.
            nextTurn_.start();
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
    std::erase_if(connections_, [](const auto& connection) { return connection->dead; });
}

}  // namespace kestrane
