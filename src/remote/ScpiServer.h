// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Remote control's network side: a TCP server on the window thread's event loop that
// only moves lines between its clients and their SCPI sessions. Each line runs as one job
// of the control core's change queue, so a command never runs at the same time as a
// click: a line that comes while a change runs waits for it, its connection paused (no
// further line of it is read) until the line has run and its reply is written.
//
// Bounds, whatever the clients do: at most four connections (a fifth is closed at once
// with nothing sent; a client that has closed no longer counts, and at most eight are
// held in all, with those whose last lines still run), at most one line of 4 KiB plus
// one read of 1 KiB held per client, and at most 64 KiB of replies waiting for a client
// that does not read (it is closed beyond that). A flood of lines runs a few at a time,
// with the window's own events in between, so the window never stops answering. Nothing
// here writes to the event log.
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QTimer>

#include <functional>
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
    // Lines run in one turn before window events get their turn.
    static constexpr int kLinesPerTurn = 16;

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

private:
    struct Connection;

    void Accept();
    // Runs the complete lines of every client that is not waiting for its line, one
    // line per client in turn, until none is left or the turn's share is used up; then
    // the rest follows after the window's pending events.
    void Pump();
    // Hands one line to the queue; its reply is written when it has run. A line that
    // waits for a sweep's end (*WAI, *OPC?) goes on as a job of its own once the sweep
    // has ended, and the connection's next lines wait for it.
    void Run_Line(const std::shared_ptr<Connection>& connection, scpi::LineSplitter::Line line);
    void Submit_Line(const std::weak_ptr<Connection>& connection, std::function<std::string(Connection&)> run);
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
    // Shared with the jobs of their lines that wait in the queue.
    std::vector<std::shared_ptr<Connection>> connections_;
    bool pumping_ = false;
    bool pumpAgain_ = false;
};

}  // namespace kestrane
