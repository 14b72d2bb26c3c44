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
    bool busy = false;                   // a job of it waits in the queue or runs
    std::optional<std::string> next;     // a call read that waits for its turn
    // A write whose lines are still to run, its reply, and the call itself.
    std::optional<vxi11::Device::Outcome> write;
    std::string writeCall;
    bool started = false;                // its first command has begun
    bool sweepWait = false;              // its line waits for a sweep's end
    std::uint64_t writeSerial = 0;       // which write a sweep's end is told for
    // A call that runs as a job (trigger, remote, local, destroy_link) while it is queued.
    std::shared_ptr<const std::string> jobCall;
    ChangeQueue::Ticket ticket = 0;      // the job of ours that waits in the queue
    QTimer ioTimer;                      // the io_timeout of the call whose work waits
    bool ioTimeUp = false;               // it ran out after the work had begun
    std::optional<std::string> waiting;  // the call that waits for the device lock
    std::int32_t waitingLink = 0;
    QTimer lockTimer;                    // its lock timeout
    bool lockWaitOver = false;
    bool aborted = false;
    bool dead = false;
    bool linksGone = true;               // a closed core channel: its links are destroyed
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
    for (std::size_t i = 0; i < connections_.size(); ++i)
        if (!connections_[i]->dead) Drop(connections_[i]);
    Sweep();
}

void Vxi11Server::Accept(QTcpServer& server, bool abortChannel) {
    while (QTcpSocket* socket = server.nextPendingConnection()) {
        const auto live = std::count_if(connections_.begin(), connections_.end(), [abortChannel](const auto& c) {
            return !c->dead && c->abortChannel == abortChannel;
        });
        if (live >= kMaxConnections || connections_.size() >= kMaxHeldConnections) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        // Qt stops reading from the system when this much waits: a client that sends
        // faster than its calls run is held back by TCP itself.
        socket->setReadBufferSize(static_cast<qint64>(rpc::RecordReader::kMaxFragmentBytes));
        connect(socket, &QTcpSocket::readyRead, this, &Vxi11Server::Pump);
        connect(socket, &QTcpSocket::disconnected, this, &Vxi11Server::Pump);
        auto connection = std::make_shared<Connection>();
        connection->socket = socket;
        connection->abortChannel = abortChannel;
        connection->channel = nextChannel_++;
        connection->lockTimer.setSingleShot(true);
        // A lock timeout is the client's: never end it early, as a coarse timer may.
        connection->lockTimer.setTimerType(Qt::PreciseTimer);
        const std::weak_ptr<Connection> weak = connection;
        connect(&connection->lockTimer, &QTimer::timeout, this, [this, weak] {
            if (const ConnectionPtr c = weak.lock()) {
                c->lockWaitOver = true;
                Next_Turn();
            }
        });
        connection->ioTimer.setSingleShot(true);
        connection->ioTimer.setTimerType(Qt::PreciseTimer);
        connect(&connection->ioTimer, &QTimer::timeout, this, [this, weak] {
            if (const ConnectionPtr c = weak.lock()) Io_Time_Up(c);
        });
        connections_.push_back(std::move(connection));
    }
}

void Vxi11Server::Start_Io_Timer(Connection& connection, std::string_view record) {
    connection.ioTimeUp = false;
    const std::optional<std::uint32_t> timeout = vxi11::Device::Io_Timeout(record);
    // No timeout for the call, or the client's "wait without end".
    if (!timeout || *timeout == UINT32_MAX) {
        connection.ioTimer.stop();
        return;
    }
    connection.ioTimer.start(static_cast<int>(std::min<std::uint32_t>(*timeout, INT32_MAX)));
}

void Vxi11Server::Io_Time_Up(const ConnectionPtr& connection) {
    if (connection->dead) return;
    if (connection->write) {
        if (connection->sweepWait) {
            // Waiting for a sweep's end: the line stops there; the sweep goes on.
            device_.Drop_Lines(connection->write->link);
            ++connection->writeSerial;
            connection->sweepWait = false;
            connection->busy = false;
            Time_Out_Write(connection);
            return;
        }
        if (connection->started) {
            // Its commands run to their end; a sweep's wait among them ends the write.
            connection->ioTimeUp = true;
            return;
        }
        if (connection->ticket != 0) {
            if (!queue_.Withdraw(connection->ticket)) {
                connection->ioTimeUp = true;
                return;
            }
            connection->ticket = 0;
            --jobsQueued_;
            connection->busy = false;
        }
        device_.Withdraw_Write(connection->write->link);
        Time_Out_Write(connection);
        return;
    }
    // A call whose job has not begun; one that has begun is answered when it ends.
    if (connection->jobCall && connection->ticket != 0 && queue_.Withdraw(connection->ticket)) {
        connection->ticket = 0;
        --jobsQueued_;
        connection->busy = false;
        vxi11::Device::Outcome outcome;
        outcome.kind = vxi11::Device::Outcome::Kind::Reply;
        outcome.reply = vxi11::Device::Error_Reply(*connection->jobCall, vxi11::kIoTimeout);
        connection->jobCall.reset();
        Answer(connection, outcome);
        Next_Turn();
    }
}

void Vxi11Server::Time_Out_Write(const ConnectionPtr& connection) {
    connection->ioTimer.stop();
    vxi11::Device::Outcome outcome;
    outcome.kind = vxi11::Device::Outcome::Kind::Reply;
    outcome.reply = vxi11::Device::Error_Reply(connection->writeCall, vxi11::kIoTimeout);
    connection->write.reset();
    connection->writeCall.clear();
    Answer(connection, outcome);
    // The connection's next call.
    Next_Turn();
}

void Vxi11Server::Send(Connection& connection, const std::string& reply) {
    // A client that has gone gets nothing written.
    if (!connection.socket || connection.socket->state() != QAbstractSocket::ConnectedState) return;
    const std::string framed = rpc::Frame_Record(reply);
    connection.socket->write(framed.data(), static_cast<qint64>(framed.size()));
    // The client is waiting for it: hand it to the system now, not on the next turn.
    connection.socket->flush();
}

void Vxi11Server::Run(const ConnectionPtr& connection, std::string record, vxi11::Device::Attempt attempt) {
    if (connection->abortChannel) {
        Run_Abort_Call(connection, record);
        return;
    }
    if (!vxi11::Device::Runs_As_Job(record)) {
        vxi11::Device::Outcome outcome = device_.Core_Call(connection->channel, record, attempt);
        Finish(connection, std::move(record), std::move(outcome));
        return;
    }
    connection->busy = true;
    ++jobsQueued_;
    auto outcome = std::make_shared<vxi11::Device::Outcome>();
    auto call = std::make_shared<std::string>(std::move(record));
    auto begun = std::make_shared<bool>(false);
    connection->jobCall = call;
    Start_Io_Timer(*connection, *call);
    const std::weak_ptr<Connection> weak = connection;
    const ChangeQueue::Ticket ticket = queue_.Submit(
        Client::Remote,
        [this, weak, outcome, call, attempt, begun] {
            *begun = true;
            const ConnectionPtr c = weak.lock();
            if (!c || c->dead) return;
            c->ticket = 0;
            *outcome = device_.Core_Call(c->channel, *call, attempt);
        },
        [this, weak, outcome, call] {
            const ConnectionPtr c = weak.lock();
            if (!c) return;  // the server has gone
            --jobsQueued_;
            c->busy = false;
            c->ioTimer.stop();
            c->jobCall.reset();
            if (!c->dead) Finish(c, std::move(*call), std::move(*outcome));
            Next_Turn();
        });
    if (!*begun) connection->ticket = ticket;
}

void Vxi11Server::Run_Abort_Call(const ConnectionPtr& connection, const std::string& record) {
    // Never a job: an abort must get through while a call waits, whatever runs.
    std::int32_t aborted = 0;
    const vxi11::Device::Outcome outcome = device_.Abort_Call(record, aborted);
    Answer(connection, outcome);
    if (aborted == 0) return;
    for (const ConnectionPtr& other : connections_)
        if (!other->dead && other->waiting && other->waitingLink == aborted) other->aborted = true;
    Next_Turn();
}

void Vxi11Server::Finish(const ConnectionPtr& connection, std::string record, vxi11::Device::Outcome outcome) {
    using Kind = vxi11::Device::Outcome::Kind;
    if (outcome.kind == Kind::WaitForLock) {
        // The pump runs it again when the lock is given up, its timeout ends or it is
        // aborted.
        if (!connection->waiting) {
            connection->waiting = std::move(record);
            connection->waitingLink = outcome.link;
            connection->lockTimer.start(static_cast<int>(std::min<std::uint32_t>(outcome.lockTimeout_ms, INT32_MAX)));
        }
        return;
    }
    connection->waiting.reset();
    connection->lockTimer.stop();
    connection->lockWaitOver = connection->aborted = false;
    if (outcome.linesWaiting) {
        // The commands run from the pump, one a turn; the reply follows the last.
        connection->write = std::move(outcome);
        connection->started = connection->sweepWait = false;
        Start_Io_Timer(*connection, record);
        connection->writeCall = std::move(record);
    } else {
        Answer(connection, outcome);
    }
    // The connection's next call, and those that wait for a lock this one gave up.
    Next_Turn();
}

void Vxi11Server::Run_Command(const ConnectionPtr& connection) {
    connection->busy = true;
    ++jobsQueued_;
    auto left = std::make_shared<vxi11::Device::Lines>(vxi11::Device::Lines::Done);
    auto begun = std::make_shared<bool>(false);
    const std::weak_ptr<Connection> weak = connection;
    const ChangeQueue::Ticket ticket = queue_.Submit(
        Client::Remote,
        [this, weak, left, begun] {
            *begun = true;
            const ConnectionPtr c = weak.lock();
            if (!c || c->dead || !c->write) return;
            c->ticket = 0;
            c->started = true;
            *left = device_.Run_Next_Command(c->write->link);
        },
        [this, weak, left] {
            const ConnectionPtr c = weak.lock();
            if (!c) return;
            --jobsQueued_;
            Next_Turn();
            if (c->dead || !c->write) {
                c->busy = false;
                return;
            }
            if (*left == vxi11::Device::Lines::Waiting) {
                // The rest of the line runs once the sweep has ended; the connection
                // stays paused meanwhile, and the others go on. Its io_timeout may end
                // the wait first, and has done so when it ran out while commands ran.
                c->sweepWait = true;
                if (c->ioTimeUp) {
                    Io_Time_Up(c);
                    return;
                }
                device_.When_Ready(c->write->link, [this, weak, serial = c->writeSerial] {
                    // A connection outlives neither its server nor its drop, and a write
                    // given up is not woken.
                    const ConnectionPtr waiting = weak.lock();
                    if (!waiting || waiting->writeSerial != serial || !waiting->sweepWait) return;
                    waiting->sweepWait = false;
                    waiting->busy = false;
                    Next_Turn();
                });
                return;
            }
            c->busy = false;
            if (*left == vxi11::Device::Lines::Done) {
                c->ioTimer.stop();
                const vxi11::Device::Outcome outcome = std::move(*c->write);
                c->write.reset();
                c->writeCall.clear();
                Answer(c, outcome);
            }
        });
    if (!*begun) connection->ticket = ticket;
}

void Vxi11Server::Answer(const ConnectionPtr& connection, const vxi11::Device::Outcome& outcome) {
    using Kind = vxi11::Device::Outcome::Kind;
    if (outcome.kind == Kind::Reply) Send(*connection, outcome.reply);
    if (outcome.kind == Kind::Close ||
        (connection->socket && connection->socket->bytesToWrite() > kMaxPendingReplyBytes))
        Drop(connection);
}

void Vxi11Server::Pump() {
    // A change, or a line of ours, processes pending window events at its end; what
    // arrives meanwhile is taken on the next turn.
    if (pumping_) {
        turnWanted_ = true;
        return;
    }
    pumping_ = true;
    int budget = kRecordsPerTurn;
    // One job of ours in the queue at a time, and at most one a turn: a job of ours that
    // still waits asks for the next turn when it ends.
    bool jobTaken = jobsQueued_ > 0;
    for (bool progress = true; progress && budget > 0;) {
        progress = false;
        // By index, from where the last job was taken, so that connections take turns; a
        // client may connect while a call runs, and entries are removed only after the loop.
        const std::size_t count = connections_.size();
        for (std::size_t k = 0; k < count && budget > 0; ++k) {
            const std::size_t i = (nextConnection_ + k) % count;
            const ConnectionPtr connection = connections_[i];
            if (connection->dead || connection->busy) continue;
            const bool connected =
                connection->socket && connection->socket->state() == QAbstractSocket::ConnectedState;
            if (connection->write) {
                if (jobTaken) continue;
                jobTaken = progress = true;
                nextConnection_ = i + 1;
                Run_Command(connection);
                continue;
            }
            // A connection's later calls wait behind its waiting one.
            if (connection->waiting) {
                using Attempt = vxi11::Device::Attempt;
                const Attempt attempt = connection->aborted        ? Attempt::Aborted
                                        : connection->lockWaitOver ? Attempt::LockWaitOver
                                                                   : Attempt::Try;
                if (attempt == Attempt::Try && device_.Lock_Holder() != 0) {
                    if (!connected) Drop(connection);
                    continue;
                }
                const bool job = vxi11::Device::Runs_As_Job(*connection->waiting);
                if (job && jobTaken) continue;
                jobTaken = jobTaken || job;
                progress = true;
                --budget;
                Run(connection, *connection->waiting, attempt);
                continue;
            }
            if (!connection->next) {
                bool refused = false;
                connection->next = connection->socket && connection->socket->isReadable()
                                       ? NextRecord(*connection->socket, connection->reader, connection->input, refused)
                                       : std::nullopt;
                if (!connection->next) {
                    if (refused || !connected) Drop(connection);
                    continue;
                }
            }
            const bool job = !connection->abortChannel && vxi11::Device::Runs_As_Job(*connection->next);
            if (job && jobTaken) continue;
            if (job) {
                jobTaken = true;
                nextConnection_ = i + 1;
            }
            progress = true;
            --budget;
            std::string record = std::move(*connection->next);
            connection->next.reset();
            Run(connection, std::move(record), vxi11::Device::Attempt::Try);
        }
    }
    pumping_ = false;
    Sweep();
    const bool turnWanted = turnWanted_;
    turnWanted_ = false;
    // What is left runs on the next turn, after the window's own events.
    if (budget <= 0 || (jobTaken && jobsQueued_ == 0) || turnWanted) Next_Turn();
}

void Vxi11Server::Next_Turn() {
    // From inside the pump, the pump asks when it ends, after what its command scheduled.
    if (pumping_) {
        turnWanted_ = true;
        return;
    }
    // A queued call, not a timer: it comes after the events that the last command posted
    // (a click, a key), where a timer of no delay may fire before them.
    if (turnPosted_) return;
    turnPosted_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            turnPosted_ = false;
            Pump();
        },
        Qt::QueuedConnection);
}

void Vxi11Server::Drop(const ConnectionPtr& connection) {
    connection->dead = true;
    connection->waiting.reset();
    connection->next.reset();
    connection->write.reset();
    connection->lockTimer.stop();
    connection->ioTimer.stop();
    if (QTcpSocket* socket = connection->socket) {
        socket->disconnect(this);
        socket->abort();
        socket->deleteLater();
    }
    if (connection->abortChannel) return;
    // Its links go as a job, never under a line of theirs that runs; a lock they held
    // is given up then.
    connection->linksGone = false;
    const std::weak_ptr<Connection> weak = connection;
    queue_.Submit(
        Client::Remote,
        [this, weak] {
            if (const ConnectionPtr c = weak.lock()) device_.Channel_Closed(c->channel);
        },
        [this, weak] {
            const ConnectionPtr c = weak.lock();
            if (!c) return;
            c->linksGone = true;
            // A lock its links held may have been given up.
            Next_Turn();
        });
}

void Vxi11Server::Sweep() {
    if (pumping_) return;
    std::erase_if(connections_, [](const auto& connection) { return connection->dead && connection->linksGone; });
}

}  // namespace kestrane
