// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Remote control's network side: a TCP server on the window thread's event loop that
// only moves lines between its clients and their SCPI sessions. Each command of a line
// runs as one job of the control core's change queue, so a command never runs at the
// same time as a click, and its connection is paused (no further line of it is read)
// until its line has run and the reply is written.
//
// One command per turn of the event loop: after each command the window's own events
// come first, so a click or a key waits for one remote command (one exchange with the
// instrument) at most, and its change runs before the next remote command. A line is
// not interleaved with another connection's lines: the next connection's line, in turn,
// starts when the line before it has ended, or while it waits for a sweep's end.
//
// Bounds, whatever the clients do: at most four connections (a fifth is closed at once
// with nothing sent; a client that has closed no longer counts, and at most eight are
// held in all, with those whose last lines still run), at most one line of 4 KiB plus
// one read of 1 KiB held per client, and at most 64 KiB of replies waiting for a client
// that does not read (it is closed beyond that). Nothing here writes to the event log.
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QTimer>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "control/ChangeQueue.h"
#include "remote/RemoteConfig.h"
#include "remote/ScpiCommands.h"

class QTcpSocket;

namespace kestrane {

class Generator;
class UserDialogs;

class ScpiServer final : public QObject {
    Q_OBJECT
public:
    static constexpr int kMaxConnections = 4;
    // Live connections plus those whose clients have closed.
    static constexpr std::size_t kMaxHeldConnections = 2 * kMaxConnections;
    static constexpr qint64 kMaxPendingReplyBytes = 64 * 1024;
    static constexpr qint64 kReadChunkBytes = 1024;

    // With `generator`, the sweep, list, offset and preset commands exist too.
    ScpiServer(TuningTarget& target, ChangeQueue& queue, UserDialogs& dialogs, RemoteEndpoint endpoint,
               QObject* parent = nullptr, Generator* generator = nullptr);
    ~ScpiServer() override;

    // Listens at the endpoint. When that fails, a message box names the address, the
    // port and the reason. True while listening.
    bool Start();
    // Stops listening and closes every connection.
    void Stop();
    bool Is_Listening() const { return server_.isListening(); }
    // The port listened at (the one the system chose when the endpoint asks for 0).
    quint16 Port() const { return server_.serverPort(); }
    // Connections whose clients have not closed them.
    int Connection_Count() const;
    // What every session shares; the VXI-11 links are sessions over the same.
    scpi::ScpiCommands& Commands() { return commands_; }

private:
    struct Connection;

    void Accept();
    // Something has come from a client: a turn now, unless a command is in the queue or
    // the window's turn after the last one is still pending (either then takes it).
    void Next_Turn();
    // One turn: the next command of the line that runs, else of a line whose sweep has
    // ended, else the first of the next connection's line, in turn; connections that
    // have closed and have nothing left to run go.
    void Pump();
    // Hands the running line's next command (or the refusal of a line too long) to the
    // queue; when it has run, the reply is written if the line has ended, and the next
    // turn is asked for. A *WAI or *OPC? that waits for a single sweep's end runs again
    // once the sweep has ended; the connection's next lines wait for it.
    void Run_Command();
    void Write_Reply(Connection& connection, const std::string& reply);
    std::optional<scpi::LineSplitter::Line> Next_Line(Connection& connection);
    void Drop(Connection& connection);
    void Sweep();

    scpi::ScpiCommands commands_;
    ChangeQueue& queue_;
    UserDialogs& dialogs_;
    RemoteEndpoint endpoint_;
    QTcpServer server_;
    QTimer nextTurn_;
    // Shared with the running line; the jobs in the queue see them weakly.
    std::vector<std::shared_ptr<Connection>> connections_;
    // The connection whose line runs, and whether one of its commands is in the queue.
    std::shared_ptr<Connection> running_;
    bool commandQueued_ = false;
    // Where the search for the next line starts, so that connections take turns.
    std::size_t nextConnection_ = 0;
};

}  // namespace kestrane
