// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The SCPI commands of the program and their meaning: a table of headers with what each
// does to the tuning target, the error queue of a connection, and the session that runs
// one line after another for one connection. Text in, calls and a reply line out; no
// socket, no window.
//
// Every command checks all of its parameters before it changes anything, so a command
// that fails leaves the instrument and the window as they were.
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/Clock.h"
#include "remote/ScpiStatus.h"
#include "remote/ScpiSyntax.h"
#include "remote/TuningTarget.h"

namespace kestrane {
class Generator;
}

namespace kestrane::scpi {

// What all connections share: the target, the generator's sweeps, list, offsets and
// presets, the sweep modes, the count of sessions that hold the window's controls
// locked, and the instrument's last failure to answer a status query.
class ScpiCommands {
public:
    // How long a status query that got no answer stands for the next ones.
    static constexpr double kFailedStatusKept_s = 1.0;

    // `clock` times the failed status queries; none: the system's monotonic clock.
    // Without `generator`, the sweep, list, offset and preset commands are undefined.
    explicit ScpiCommands(TuningTarget& target, Clock* clock = nullptr, Generator* generator = nullptr)
        : target_(target), clock_(clock ? *clock : steadyClock_), generator_(generator) {}

    TuningTarget& Target() { return target_; }
    Generator* Generator_Core() { return generator_; }

    // What FREQ:MODE and POW:MODE choose: a fixed value, a step sweep or the list.
    enum class Mode { Fixed, Sweep, List };
    Mode frequencyMode = Mode::Fixed;
    Mode levelMode = Mode::Fixed;
    // The instrument's status for a query: a fresh exchange, unless the instrument failed
    // to answer the last one less than a second ago and has answered none since; then
    // that failure stands, so that queries in a row never wait more than once. False
    // (and all flags false) when the instrument did not answer.
    bool Instrument_Status(InstrumentStatus& status);

    // A session takes (true) or gives up its hold on the lockout of the window's
    // controls; the window is locked while any session holds it.
    void Hold_Lockout(bool& held, bool hold);

    // Whether the table has a command form for a common header ("*TRG").
    static bool Has_Command(std::string_view commonHeader);

private:
    TuningTarget& target_;
    SteadyClock steadyClock_;
    Clock& clock_;
    Generator* generator_;
    int lockoutHolders_ = 0;
    std::optional<double> statusFailedAt_;
};

// Errors in the order they happened, at most 16; when full, the newest is replaced by
// -350 "Queue overflow". Each error also raises its bit in the session's event status.
class ErrorQueue {
public:
    static constexpr std::size_t kCapacity = 16;

    explicit ErrorQueue(SessionStatus* status = nullptr) : status_(status) {}

    // `detail` follows the standard text after a ';': -240,"Hardware error;instrument
    // not answering" (its double quotes become single ones).
    void Push(int code, std::string detail = {});
    // The oldest error as "<code>,\"<text>\"", or 0,"No error" when empty.
    std::string Pop();
    void Clear() { errors_.clear(); }
    std::size_t Size() const { return errors_.size(); }

private:
    struct Error {
        int code;
        std::string detail;
    };
    SessionStatus* status_;
    std::deque<Error> errors_;
};

// One connection's side of the dialogue.
class ScpiSession {
public:
    explicit ScpiSession(ScpiCommands& commands)
        : commands_(commands), status_(commands.Target().Conditions()), errors_(&status_) {}
    // A session that goes gives up its hold on the window's controls.
    ~ScpiSession() { commands_.Hold_Lockout(holdsLockout_, false); }
    ScpiSession(const ScpiSession&) = delete;
    ScpiSession& operator=(const ScpiSession&) = delete;

    // Runs the commands of one line (without its line end) in order and returns the
    // reply line: the answers of its queries joined by ';' and ended by LF, or nothing
    // when it has no query. The first command that fails puts its error in the queue
    // and the rest of the line is skipped.
    //
    // A *WAI or *OPC? that finds a single sweep running stops the line there: Waiting()
    // is then true and nothing is returned yet. When_Ready calls back once the sweep
    // has ended, and Continue_Line then runs the rest and returns the whole reply line
    // (or stops again).
    std::string Execute_Line(std::string_view line);
    bool Waiting() const { return waiting_; }
    void When_Ready(std::function<void()> ready);
    std::string Continue_Line();

    // The same line run a command at a time, so that a transport can let other work in
    // between: Begin_Line, then Run_Next_Command while Line_Has_Next, then End_Line for
    // the reply line. A command that waits for a sweep's end leaves Waiting() true and
    // runs again at the next Run_Next_Command (after When_Ready has called back).
    void Begin_Line(std::string_view line);
    bool Line_Has_Next() const { return next_ < commands_of_line_.size(); }
    void Run_Next_Command();
    std::string End_Line();
    // Gives the running line up where it stands (a wait for a sweep's end included): the
    // rest of its commands never run and its reply is dropped.
    void Drop_Line();
    // A line that was longer than allowed and has been dropped.
    void Line_Too_Long() { errors_.Push(kCommandError); }

    ErrorQueue& Errors() { return errors_; }
    SessionStatus& Status() { return status_; }
    // Expires when the session goes, for what is told later (a sweep's end).
    std::weak_ptr<const bool> Alive() const { return alive_; }
    bool& Holds_Lockout() { return holdsLockout_; }
    // Whether a reply waits to be read, kept by a transport that holds replies until
    // the client asks for them (the status byte's MAV).
    void Set_Message_Available(bool available) { messageAvailable_ = available; }
    bool Message_Available() const { return messageAvailable_; }
    // The status byte as *STB? and a serial poll read it.
    std::uint8_t Status_Byte() const { return status_.Status_Byte(errors_.Size() > 0, messageAvailable_); }

private:
    std::string Run_Commands();

    ScpiCommands& commands_;
    SessionStatus status_;
    ErrorQueue errors_;
    bool holdsLockout_ = false;
    bool messageAvailable_ = false;
    // The line that runs: its text, its commands, the next one to run, the replies so
    // far and the header path of the command before.
    std::string line_;
    std::vector<std::string_view> commands_of_line_;
    std::size_t next_ = 0;
    std::string replies_;
    bool anyReply_ = false;
    std::vector<std::string> path_;
    bool waiting_ = false;
    std::shared_ptr<const bool> alive_ = std::make_shared<const bool>(true);
};

}  // namespace kestrane::scpi
