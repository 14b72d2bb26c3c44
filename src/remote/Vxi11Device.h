// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The program as a VXI-11 instrument, without its sockets: RPC records of the core
// channel (program 0x0607AF, version 1) and of the abort channel (0x0607B0) in, reply
// records out. Each link is a remote session like a socket connection, over the same
// command table: device_write takes the lines it completes, the caller runs their
// commands one by one (Run_Next_Command, each as a job of the control core's queue)
// before it sends the write's reply, and their replies wait in the link's output queue
// until device_read takes them.
//
// Bounds: at most 4 links per channel (one TCP connection) and 16 in all; a link is
// reached only from the channel that created it; a link's output queue holds at most
// 64 KiB. A call that waits for the device lock is handed back to the caller, which
// runs it again when the lock is given up, at its lock timeout, or when it is aborted.
// A device_read with nothing to read fails at once with an I/O timeout (and -420 in the
// link's error queue): every command has run when its device_write is answered, so no
// reply can come later. A write whose time runs out before its commands have run is
// taken back (Withdraw_Write), or given up where its line waits for a sweep's end
// (Drop_Lines), so that nothing of it runs after its client was told it timed out.
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "remote/ScpiCommands.h"

namespace kestrane::vxi11 {

inline constexpr std::uint32_t kCoreProgram = 0x0607AF;
inline constexpr std::uint32_t kAbortProgram = 0x0607B0;
inline constexpr std::uint32_t kVersion = 1;

enum Procedure : std::uint32_t {
    kNull = 0,
    kDeviceAbort = 1,  // abort channel
    kCreateLink = 10,
    kDeviceWrite = 11,
    kDeviceRead = 12,
    kDeviceReadStb = 13,
    kDeviceTrigger = 14,
    kDeviceClear = 15,
    kDeviceRemote = 16,
    kDeviceLocal = 17,
    kDeviceLock = 18,
    kDeviceUnlock = 19,
    kDeviceEnableSrq = 20,
    kDeviceDocmd = 22,
    kDestroyLink = 23,
    kCreateInterruptChannel = 25,
    kDestroyInterruptChannel = 26,
};

enum Error : std::int32_t {
    kNoError = 0,
    kSyntaxError = 1,
    kDeviceNotAccessible = 3,
    kInvalidLinkIdentifier = 4,
    kParameterError = 5,
    kChannelNotEstablished = 6,
    kOperationNotSupported = 8,
    kOutOfResources = 9,
    kDeviceLockedByAnotherLink = 11,
    kNoLockHeldByThisLink = 12,
    kIoTimeout = 15,
    kIoError = 17,
    kInvalidAddress = 21,
    kAbort = 23,
    kChannelAlreadyEstablished = 29,
};

// Flags of the calls.
inline constexpr std::int32_t kWaitLock = 1;
inline constexpr std::int32_t kEnd = 8;
inline constexpr std::int32_t kTermCharSet = 128;
// Reasons of a read's end.
inline constexpr std::int32_t kReasonRequestCount = 1;
inline constexpr std::int32_t kReasonTermChar = 2;
inline constexpr std::int32_t kReasonEnd = 4;

class Device {
public:
    static constexpr std::size_t kMaxLinksPerChannel = 4;
    static constexpr std::size_t kMaxLinks = 16;
    static constexpr std::uint32_t kMaxReceiveBytes = 4096;  // told to clients at create_link
    static constexpr std::size_t kMaxOutputBytes = 64 * 1024;
    static constexpr std::size_t kMaxDeviceNameBytes = 256;

    // How a call is run: the first time (and again while it may still wait for the
    // lock), after its lock timeout ran out, or ended by device_abort.
    enum class Attempt { Try, LockWaitOver, Aborted };

    struct Outcome {
        enum class Kind {
            Reply,        // send `reply`
            WaitForLock,  // run the record again later; `link` waits up to `lockTimeout_ms`
            Ignore,       // not a call: nothing to send
            Close,        // not even a message header: end the connection
        };
        Kind kind = Kind::Ignore;
        std::string reply;
        std::int32_t link = 0;
        std::uint32_t lockTimeout_ms = 0;
        // A device_write that took complete lines: `link`'s lines wait to be run, and
        // `reply` goes after the last of them.
        bool linesWaiting = false;
    };

    explicit Device(scpi::ScpiCommands& commands);
    ~Device();
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    // The port of the abort channel, told to clients at create_link.
    void Set_Abort_Port(std::uint16_t port) { abortPort_ = port; }

    // One record from core channel `channel` (any number that names the connection).
    Outcome Core_Call(int channel, std::string_view record, Attempt attempt = Attempt::Try);
    // What is left of a link's lines after one command has run: none, more, or the line
    // stopped at a *WAI or *OPC? that waits for a single sweep's end.
    enum class Lines { Done, More, Waiting };
    // Runs the next command of the lines that a write of link `id` completed (again, the
    // one that waited for a sweep's end); a line's reply is queued when its last command
    // has run. The caller runs each as a job of the change queue, so that a command never
    // runs inside another change and the window's events get their turn between commands.
    Lines Run_Next_Command(std::int32_t id);
    // Calls `ready` once the line of link `id` that waits may go on: at once when it does
    // not wait, else when the sweep has ended.
    void When_Ready(std::int32_t id, std::function<void()> ready);
    // Whether a core call changes the instrument or the window, and so must run as a job
    // of the change queue (device_trigger, device_local, device_remote, destroy_link);
    // the others only read or keep the link's own state and are answered at once.
    static bool Runs_As_Job(std::string_view record);
    // The io_timeout of a core call whose work may wait (device_write, device_trigger,
    // device_remote, device_local); none for the others.
    static std::optional<std::uint32_t> Io_Timeout(std::string_view record);
    // The reply to a core call that failed with `error`, in the shape of its results.
    static std::string Error_Reply(std::string_view record, std::int32_t error);

    // Takes back the lines of link `id`'s last device_write when none of its commands
    // has run: the link is as before that write (a line begun by earlier writes stays,
    // and replies waiting unread are kept). False when its commands have begun.
    bool Withdraw_Write(std::int32_t id);
    // Gives up what is left of link `id`'s lines: the line that runs (or waits for a
    // sweep's end) stops there without a reply, the rest is dropped.
    void Drop_Lines(std::int32_t id);

    // One record from an abort channel. `aborted` becomes the link whose waiting call
    // must end with kAbort, or 0.
    Outcome Abort_Call(std::string_view record, std::int32_t& aborted);
    // A channel that closed: its links are destroyed and a lock they held is given up.
    void Channel_Closed(int channel);

    std::size_t Link_Count() const { return links_.size(); }
    // The link that holds the device lock, 0 when none does.
    std::int32_t Lock_Holder() const { return lockHolder_; }

private:
    struct Link;
    enum class LockCheck { Go, Wait, Locked };

    Link* Find_Link(int channel, std::int32_t id);
    LockCheck Check_Lock(std::int32_t id, std::int32_t flags, std::uint32_t lockTimeout_ms, Attempt attempt) const;
    std::int32_t Next_Link_Id();
    void Destroy(std::int32_t id);

    scpi::ScpiCommands& commands_;
    std::uint16_t abortPort_ = 0;
    std::map<std::int32_t, std::unique_ptr<Link>> links_;
    std::int32_t lastLinkId_ = 0;
    std::int32_t lockHolder_ = 0;
};

}  // namespace kestrane::vxi11
