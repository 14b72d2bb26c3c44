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
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/Clock.h"
#include "remote/ScpiStatus.h"
#include "remote/ScpiSyntax.h"
#include "remote/TuningTarget.h"

namespace kestrane::scpi {

// What all connections share: the target, the frequency step of FREQ UP and DOWN, the
// count of sessions that hold the window's controls locked, and the instrument's last
// failure to answer a status query.
class ScpiCommands {
public:
    static constexpr std::int32_t kDefaultStep_hz = 1'000'000;
    // How long a status query that got no answer stands for the next ones.
    static constexpr double kFailedStatusKept_s = 1.0;

    // `clock` times the failed status queries; none: the system's monotonic clock.
    explicit ScpiCommands(TuningTarget& target, Clock* clock = nullptr)
        : target_(target), clock_(clock ? *clock : steadyClock_) {}

    TuningTarget& Target() { return target_; }
    // The instrument's status for a query: a fresh exchange, unless the instrument failed
    // to answer the last one less than a second ago and has answered none since; then
    // that failure stands, so that queries in a row never wait more than once. False
    // (and all flags false) when the instrument did not answer.
    bool Instrument_Status(InstrumentStatus& status);
    std::int32_t Step_Hz() const { return step_hz_; }
    void Set_Step_Hz(std::int32_t step_hz) { step_hz_ = step_hz; }

    // A session takes (true) or gives up its hold on the lockout of the window's
    // controls; the window is locked while any session holds it.
    void Hold_Lockout(bool& held, bool hold);

private:
    TuningTarget& target_;
    SteadyClock steadyClock_;
    Clock& clock_;
    std::int32_t step_hz_ = kDefaultStep_hz;
    int lockoutHolders_ = 0;
    std::optional<double> statusFailedAt_;
};

// Errors in the order they happened, at most 16; when full, the newest is replaced by
// -350 "Queue overflow". Each error also raises its bit in the session's event status.
class ErrorQueue {
public:
    static constexpr std::size_t kCapacity = 16;

    explicit ErrorQueue(SessionStatus* status = nullptr) : status_(status) {}

    // `detail` (a text that lives for the whole run) follows the standard text after a
    // ';': -240,"Hardware error;instrument not answering".
    void Push(int code, const char* detail = nullptr);
    // The oldest error as "<code>,\"<text>\"", or 0,"No error" when empty.
    std::string Pop();
    void Clear() { errors_.clear(); }
    std::size_t Size() const { return errors_.size(); }

private:
    struct Error {
        int code;
        const char* detail;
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
    std::string Execute_Line(std::string_view line);
    // A line that was longer than allowed and has been dropped.
    void Line_Too_Long() { errors_.Push(kCommandError); }

    ErrorQueue& Errors() { return errors_; }
    SessionStatus& Status() { return status_; }
    bool& Holds_Lockout() { return holdsLockout_; }
    // Whether a reply waits to be read, kept by a transport that holds replies until
    // the client asks for them (the status byte's MAV).
    void Set_Message_Available(bool available) { messageAvailable_ = available; }
    bool Message_Available() const { return messageAvailable_; }
    // The status byte as *STB? and a serial poll read it.
    std::uint8_t Status_Byte() const { return status_.Status_Byte(errors_.Size() > 0, messageAvailable_); }

private:
    ScpiCommands& commands_;
    SessionStatus status_;
    ErrorQueue errors_;
    bool holdsLockout_ = false;
    bool messageAvailable_ = false;
};

}  // namespace kestrane::scpi
