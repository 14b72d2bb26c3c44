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
};

ScpiServer::ScpiServer(TuningTarget& target, UserDialogs& dialogs, RemoteEndpoint endpoint, QObject* parent)
    : QObject(parent), commands_(target), dialogs_(dialogs), endpoint_(std::move(endpoint)) {
    busyRetry_.setSingleShot(true);
    busyRetry_.setInterval(kBusyRetryMs);
    connect(&busyRetry_, &QTimer::timeout, this, &ScpiServer::Pump);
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
    busyRetry_.stop();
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
        connections_.push_back(std::make_unique<Connection>(socket, commands_));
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
    // A change applied by hand, or a line of ours, processes pending window events at
    // its end; lines that arrive meanwhile wait until it is done.
    if (pumping_) {
        pumpAgain_ = true;
        return;
    }
    if (commands_.Target().Busy()) {
        busyRetry_.start();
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
                Connection& connection = *connections_[i];
                if (connection.dead) continue;
                std::optional<scpi::LineSplitter::Line> line = Next_Line(connection);
                if (!line) {
                    if (!connection.socket || connection.socket->state() != QAbstractSocket::ConnectedState)
                        Drop(connection);
                    continue;
                }
                progress = true;
                --budget;
                std::string reply;
                if (line->tooLong) {
                    connection.session.Line_Too_Long();
                } else {
                    reply = connection.session.Execute_Line(line->text);
                }
                if (connection.dead || !connection.socket || reply.empty() || !connection.socket->isWritable())
                    continue;
                connection.socket->write(reply.data(), static_cast<qint64>(reply.size()));
                // Hand the reply to the system now rather than on the next loop turn: the
                // client is waiting for it.
                connection.socket->flush();
                if (connection.socket->bytesToWrite() > kMaxPendingReplyBytes) Drop(connection);
            }
        }
    } while (pumpAgain_ && budget > 0);
    pumping_ = false;
    Sweep();
    if (budget <= 0) nextTurn_.start();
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
