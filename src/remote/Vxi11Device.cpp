// SPDX-License-Identifier: GPL-3.0-or-later
#include "remote/Vxi11Device.h"

#include <algorithm>

#include "remote/OncRpc.h"

namespace kestrane::vxi11 {

using rpc::Accept;
using rpc::XdrReader;
using rpc::XdrWriter;

// The state of one link, owned by `links_` and freed when the link is destroyed or its channel
// closes. Written data gathers in `splitter` until it forms lines, and the commands of those lines
// run through `session`. Their replies wait in `output` until device_read takes them.
struct Device::Link {
    // Each link gets its own session over the one shared command table, so each link keeps its own
    // error queue and status byte.
    Link(int c, scpi::ScpiCommands& commands) : channel(c), session(commands) {}
    // The core connection that created the link. `Find_Link` refuses the link to calls from any
    // other channel.
    int channel;
    scpi::ScpiSession session;
    scpi::LineSplitter splitter;
    bool lineRunning = false;        // a line begun whose commands are not all run
    // The input as it was before the last device_write brought lines, until the first of
    // them runs: what a write taken back returns to.
    std::optional<scpi::LineSplitter> beforeWrite;
    // Replies unread when that write came: dropped (-410) when its first command runs.
    bool interruptPending = false;
    // A partial device_read erases the bytes it took from the front reply, so the front entry may
    // be the tail of a reply.
    std::deque<std::string> output;  // whole replies, each ended by LF
    // The sum of the sizes in `output`, updated at every push, pop and partial erase.
    // `Run_Next_Command` checks it against `kMaxOutputBytes`.
    std::size_t outputBytes = 0;
};

namespace {

// The results of a procedure that failed with `error`, in the shape of its reply.
std::string ErrorResults(std::uint32_t procedure, std::int32_t error) {
    // The error comes first, then zeroed fields in the order of that procedure's results, so a
    // client decodes the failed reply like a normal one. Procedures without a case get only the
    // error.
    XdrWriter out;
    out.I32(error);
    switch (procedure) {
    case kCreateLink:
        out.I32(0);  // lid
        out.U32(0);  // abortPort
        out.U32(0);  // maxRecvSize
        break;
    case kDeviceWrite:
        out.U32(0);  // size
        break;
    case kDeviceRead:
        out.I32(0);  // reason
        out.Opaque({});
        break;
    case kDeviceReadStb:
        out.U32(0);  // stb
        break;
    case kDeviceDocmd:
        out.Opaque({});
        break;
    default:
        break;
    }
    return out.Take();
}

// The results of calls whose reply is an error code alone: device_lock, device_unlock,
// destroy_link and device_abort.
std::string ErrorOnly(std::int32_t error) {
    XdrWriter out;
    out.I32(error);
    return out.Take();
}

// Folds only ASCII A–Z, by adding 32, and needs equal lengths: "INST0" matches "inst0", while
// "inst0,1" matches nothing.
bool SameWordIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return (x >= 'A' && x <= 'Z' ? x + 32 : x) == (y >= 'A' && y <= 'Z' ? y + 32 : y);
           });
}

// The arguments common to the calls that only name a link: lid, flags, lock_timeout,
// io_timeout.
struct Generic {
    std::int32_t lid = 0;
    std::int32_t flags = 0;
    std::uint32_t lockTimeout_ms = 0;
    std::uint32_t ioTimeout_ms = 0;
};

// Reads the four fields in the order readstb, trigger, clear, remote and local send them.
// device_write, device_read and device_lock use other orders and read their fields one by one.
// Fails on a short record.
bool ReadGeneric(XdrReader& in, Generic& g) {
    return in.I32(g.lid) && in.I32(g.flags) && in.U32(g.lockTimeout_ms) && in.U32(g.ioTimeout_ms);
}

// Reads a call's header. When the record is not a call that can be served, the outcome says
// what to do instead (nothing, an RPC mismatch reply, a garbage-arguments reply, or closing
// when not even the message's id could be read) and false is returned.
bool Read_Call_Header(std::string_view record, XdrReader& in, rpc::Call& call, Device::Outcome& outcome) {
    using Kind = Device::Outcome::Kind;
    // On Ok the kind is set to Reply, so later code only has to fill `reply`. NotACall leaves the
    // default kind, Ignore.
    switch (rpc::Read_Call(in, call)) {
    case rpc::CallHeader::Ok:
        outcome.kind = Kind::Reply;
        return true;
    case rpc::CallHeader::NotACall:
        return false;
    case rpc::CallHeader::RpcMismatch:
        outcome.kind = Kind::Reply;
        outcome.reply = rpc::Rpc_Mismatch_Reply(call.xid);
        return false;
    case rpc::CallHeader::Garbage:
        // With fewer than 8 bytes no reply is attempted and the connection closes. From 8 bytes
        // on, the garbage-arguments reply carries the xid that was read.
        if (record.size() < 8) {
            outcome.kind = Kind::Close;
        } else {
            outcome.kind = Kind::Reply;
            outcome.reply = rpc::Accepted_Reply(call.xid, Accept::GarbageArguments);
        }
        return false;
    }
    // Reached only for a value outside the enum.
    return false;
}

}  // namespace

Device::Device(scpi::ScpiCommands& commands) : commands_(commands) {}

Device::~Device() = default;

// An unknown id and a link of another channel both give nullptr, and callers answer both with
// kInvalidLinkIdentifier.
Device::Link* Device::Find_Link(int channel, std::int32_t id) {
    const auto found = links_.find(id);
    if (found == links_.end() || found->second->channel != channel) return nullptr;
    return found->second.get();
}

// Go when nobody holds the lock or `id` does. Wait only on the first try, with kWaitLock set and a
// nonzero lock timeout. Any other case is Locked, so a rerun after LockWaitOver fails with
// kDeviceLockedByAnotherLink. Ids are always positive, so create_link's id 0 passes only while the
// lock is free.
Device::LockCheck Device::Check_Lock(std::int32_t id, std::int32_t flags, std::uint32_t lockTimeout_ms,
                                     Attempt attempt) const {
    if (lockHolder_ == 0 || lockHolder_ == id) return LockCheck::Go;
    if ((flags & kWaitLock) != 0 && lockTimeout_ms > 0 && attempt == Attempt::Try) return LockCheck::Wait;
    return LockCheck::Locked;
}

std::int32_t Device::Next_Link_Id() {
    // Positive and not in use; at most 16 are, so this ends at once.
    do {
        // Wraps from INT32_MAX to 1, which skips 0 (meaning "no lock holder") and every negative
        // value.
        lastLinkId_ = lastLinkId_ == INT32_MAX ? 1 : lastLinkId_ + 1;
    } while (links_.count(lastLinkId_) != 0);
    return lastLinkId_;
}

void Device::Destroy(std::int32_t id) {
    // Frees the lock before erasing, so `lockHolder_` never names a link that no longer exists.
    if (lockHolder_ == id) lockHolder_ = 0;
    links_.erase(id);
}

void Device::Channel_Closed(int channel) {
    for (auto it = links_.begin(); it != links_.end();) {
        if (it->second->channel == channel) {
            if (lockHolder_ == it->first) lockHolder_ = 0;
            // `erase` returns the next iterator, which keeps the loop valid while links are
            // removed.
            it = links_.erase(it);
        } else {
            ++it;
        }
    }
}

// Returns Done when the link is gone, for example destroyed between jobs. Otherwise it runs one
// command: it starts the next complete line if none is running, and it queues the line's reply
// once its last command has run.
Device::Lines Device::Run_Next_Command(std::int32_t id) {
    const auto found = links_.find(id);
    if (found == links_.end()) return Lines::Done;
    Link& link = *found->second;
    // The write's commands begin: it can no longer be taken back.
    link.beforeWrite.reset();
    // The first command of a write that came while replies were unread: those replies are dropped
    // now, the error is queued, and the message-available bit is cleared.
    if (link.interruptPending) {
        link.interruptPending = false;
        link.output.clear();
        link.outputBytes = 0;
        link.session.Errors().Push(scpi::kQueryInterrupted);
        link.session.Set_Message_Available(false);
    }
    if (!link.lineRunning) {
        std::optional<scpi::LineSplitter::Line> line = link.splitter.Next();
        if (!line) return Lines::Done;
        // An overlong line is reported by the session and skipped without running. The next line,
        // if any, runs in the next job.
        if (line->tooLong) {
            link.session.Line_Too_Long();
            return link.splitter.Has_Line() ? Lines::More : Lines::Done;
        }
        link.session.Begin_Line(line->text);
        link.lineRunning = true;
    }
    // A line with no commands skips straight to its end.
    if (link.session.Line_Has_Next()) link.session.Run_Next_Command();
    // The caller waits through `When_Ready` and then calls again. `lineRunning` stays true, so the
    // same line goes on.
    if (link.session.Waiting()) return Lines::Waiting;
    if (!link.session.Line_Has_Next()) {
        link.lineRunning = false;
        if (std::string reply = link.session.End_Line(); !reply.empty()) {
            // With 65000 bytes queued, a 600-byte reply would make 65600, more than 65536, so the
            // reply is lost.
            if (link.outputBytes + reply.size() > kMaxOutputBytes) {
                // Nobody reads the replies: this one is lost and the session says so.
                link.session.Errors().Push(scpi::kQueryDeadlocked);
            } else {
                link.outputBytes += reply.size();
                link.output.push_back(std::move(reply));
            }
        }
        // The message-available bit follows the queue after each finished line.
        link.session.Set_Message_Available(!link.output.empty());
    }
    // More while a line is half run or another complete line is waiting in the splitter.
    return link.lineRunning || link.splitter.Has_Line() ? Lines::More : Lines::Done;
}

void Device::When_Ready(std::int32_t id, std::function<void()> ready) {
    const auto found = links_.find(id);
    // A destroyed link calls `ready` at once, so the caller's chain goes on and its next
    // `Run_Next_Command` returns Done.
    if (found == links_.end()) {
        ready();
        return;
    }
    found->second->session.When_Ready(std::move(ready));
}

// Restores the splitter snapshot from before the write, so a partial line from earlier writes
// survives. Clearing `interruptPending` keeps the unread replies. Fails once `Run_Next_Command`
// has reset `beforeWrite`.
bool Device::Withdraw_Write(std::int32_t id) {
    const auto found = links_.find(id);
    if (found == links_.end() || !found->second->beforeWrite) return false;
    Link& link = *found->second;
    link.splitter = std::move(*link.beforeWrite);
    link.beforeWrite.reset();
    link.interruptPending = false;
    return true;
}

void Device::Drop_Lines(std::int32_t id) {
    const auto found = links_.find(id);
    if (found == links_.end()) return;
    Link& link = *found->second;
    if (link.lineRunning) link.session.Drop_Line();
    link.lineRunning = false;
    // A fresh splitter also drops any partial line that has no terminator yet.
    link.splitter = scpi::LineSplitter();
    link.beforeWrite.reset();
    link.interruptPending = false;
}

// Decodes only as far as io_timeout. device_write sends lid and then io_timeout, while the other
// three put flags and lock_timeout first. The arguments after it are not checked here.
std::optional<std::uint32_t> Device::Io_Timeout(std::string_view record) {
    XdrReader in(record);
    rpc::Call call;
    if (rpc::Read_Call(in, call) != rpc::CallHeader::Ok || call.program != kCoreProgram || call.version != kVersion)
        return std::nullopt;
    std::int32_t lid = 0, flags = 0;
    std::uint32_t lockTimeout_ms = 0, ioTimeout_ms = 0;
    switch (call.procedure) {
    case kDeviceWrite:
        if (in.I32(lid) && in.U32(ioTimeout_ms)) return ioTimeout_ms;
        return std::nullopt;
    case kDeviceTrigger:
    case kDeviceRemote:
    case kDeviceLocal:
        if (in.I32(lid) && in.I32(flags) && in.U32(lockTimeout_ms) && in.U32(ioTimeout_ms)) return ioTimeout_ms;
        return std::nullopt;
    default:
        return std::nullopt;
    }
}

std::string Device::Error_Reply(std::string_view record, std::int32_t error) {
    XdrReader in(record);
    rpc::Call call;
    // The header's result is not checked: only its xid and procedure are needed to shape the
    // reply.
    rpc::Read_Call(in, call);
    // Success at the RPC level, because the VXI-11 error travels inside the results.
    return rpc::Accepted_Reply(call.xid, Accept::Success, ErrorResults(call.procedure, error));
}

bool Device::Runs_As_Job(std::string_view record) {
    XdrReader in(record);
    rpc::Call call;
    if (rpc::Read_Call(in, call) != rpc::CallHeader::Ok || call.program != kCoreProgram || call.version != kVersion)
        return false;
    switch (call.procedure) {
    case kDeviceTrigger:
    case kDeviceRemote:
    case kDeviceLocal:
    case kDestroyLink:
        return true;
    default:
        return false;
    }
}

// The checks run in order: header, program, version, null procedure, abort, and then the
// procedure's own arguments. A null call is answered even on an aborted attempt. An aborted call
// gets kAbort in its procedure's shape, without running.
Device::Outcome Device::Core_Call(int channel, std::string_view record, Attempt attempt) {
    Outcome outcome;
    XdrReader in(record);
    rpc::Call call;
    if (!Read_Call_Header(record, in, call, outcome)) {
        return outcome;
    }
    // `outcome.kind` is already Reply from `Read_Call_Header`, so every helper only has to fill
    // `reply`.
    const auto reply = [&](Accept state, std::string_view results = {}) {
        outcome.reply = rpc::Accepted_Reply(call.xid, state, results);
        return outcome;
    };
    if (call.program != kCoreProgram) return reply(Accept::ProgramUnavailable);
    if (call.version != kVersion) {
        XdrWriter versions;
        // The lowest and highest supported versions, both 1.
        versions.U32(kVersion);
        versions.U32(kVersion);
        return reply(Accept::ProgramMismatch, versions.Bytes());
    }
    if (call.procedure == kNull) return reply(Accept::Success);
    if (attempt == Attempt::Aborted) return reply(Accept::Success, ErrorResults(call.procedure, kAbort));

    const auto garbage = [&] { return reply(Accept::GarbageArguments); };
    const auto result = [&](std::string results) { return reply(Accept::Success, results); };
    const auto failed = [&](std::int32_t error) { return result(ErrorResults(call.procedure, error)); };
    // On Wait the record is handed back with its link and lock timeout, and no reply is sent yet.
    const auto waitOrLocked = [&](LockCheck check, std::int32_t lid, std::uint32_t lockTimeout_ms) {
        if (check == LockCheck::Wait) {
            outcome.kind = Outcome::Kind::WaitForLock;
            outcome.link = lid;
            outcome.lockTimeout_ms = lockTimeout_ms;
            return outcome;
        }
        return failed(kDeviceLockedByAnotherLink);
    };

    switch (call.procedure) {
    case kCreateLink: {
        std::int32_t clientId = 0;
        bool lockDevice = false;
        std::uint32_t lockTimeout_ms = 0;
        std::string device;
        if (!in.I32(clientId) || !in.Bool(lockDevice) || !in.U32(lockTimeout_ms) ||
            !in.Opaque(device, kMaxDeviceNameBytes) || in.Remaining() != 0)
            return garbage();
        // Only the device name "inst0" is served, in any letter case.
        if (!SameWordIgnoringCase(device, "inst0")) return failed(kDeviceNotAccessible);
        const std::size_t onChannel = static_cast<std::size_t>(std::count_if(
            links_.begin(), links_.end(), [channel](const auto& l) { return l.second->channel == channel; }));
        // A channel that already has 4 links is refused even when only 4 of the 16 are in use.
        if (links_.size() >= kMaxLinks || onChannel >= kMaxLinksPerChannel) return failed(kOutOfResources);
        if (lockDevice) {
            // kWaitLock is forced here, so a nonzero lock_timeout always waits on the first try.
            // The id is taken only after this check, so a call that waits and runs again uses no
            // id.
            const LockCheck check = Check_Lock(0, kWaitLock, lockTimeout_ms, attempt);
            if (check != LockCheck::Go) return waitOrLocked(check, 0, lockTimeout_ms);
        }
        const std::int32_t id = Next_Link_Id();
        links_.emplace(id, std::make_unique<Link>(channel, commands_));
        if (lockDevice) lockHolder_ = id;
        // The results are the error, the new lid, the abort port and the largest write the client
        // may send.
        XdrWriter out;
        out.I32(kNoError);
        out.I32(id);
        out.U32(abortPort_);
        out.U32(kMaxReceiveBytes);
        return result(out.Take());
    }
    case kDeviceWrite: {
        Generic g;
        std::string data;
        // The data is limited to one record fragment, and nothing may follow it.
        if (!in.I32(g.lid) || !in.U32(g.ioTimeout_ms) || !in.U32(g.lockTimeout_ms) || !in.I32(g.flags) ||
            !in.Opaque(data, rpc::RecordReader::kMaxFragmentBytes) || in.Remaining() != 0)
            return garbage();
        Link* link = Find_Link(channel, g.lid);
        if (!link) return failed(kInvalidLinkIdentifier);
        const LockCheck check = Check_Lock(g.lid, g.flags, g.lockTimeout_ms, attempt);
        if (check != LockCheck::Go) return waitOrLocked(check, g.lid, g.lockTimeout_ms);
        // A snapshot of the input before the write, kept only when the write completes a line, for
        // `Withdraw_Write`.
        scpi::LineSplitter before = link->splitter;
        link->splitter.Append(data);
        // END ends the message, and so its last line.
        if ((g.flags & kEnd) != 0 && link->splitter.Partial_Bytes() > 0) link->splitter.Append("\n");
        const bool lines = link->splitter.Has_Line();
        // A new message while replies wait unread: they are dropped, as a new command
        // interrupts an unread query; for lines, when their first command runs, so that
        // a write taken back before drops nothing.
        if (!link->output.empty()) {
            if (lines) {
                link->interruptPending = true;
            } else {
                // A write that completes no line drops the replies at once, because no command
                // will come to do it later.
                link->output.clear();
                link->outputBytes = 0;
                link->session.Errors().Push(scpi::kQueryInterrupted);
            }
        }
        if (lines) link->beforeWrite = std::move(before);
        XdrWriter out;
        out.I32(kNoError);
        // The client is told that all the data was taken, although its lines have not run yet.
        out.U32(static_cast<std::uint32_t>(data.size()));
        // `result` fills `outcome.reply` on the same object that is returned below, with the link
        // and the lines flag added.
        result(out.Take());
        outcome.link = g.lid;
        outcome.linesWaiting = lines;
        return outcome;
    }
    case kDeviceRead: {
        Generic g;
        std::uint32_t requestSize = 0;
        std::int32_t termChar = 0;
        if (!in.I32(g.lid) || !in.U32(requestSize) || !in.U32(g.ioTimeout_ms) || !in.U32(g.lockTimeout_ms) ||
            !in.I32(g.flags) || !in.I32(termChar) || in.Remaining() != 0)
            return garbage();
        Link* link = Find_Link(channel, g.lid);
        if (!link) return failed(kInvalidLinkIdentifier);
        const LockCheck check = Check_Lock(g.lid, g.flags, g.lockTimeout_ms, attempt);
        if (check != LockCheck::Go) return waitOrLocked(check, g.lid, g.lockTimeout_ms);
        if (link->output.empty()) {
            // Every command ran when its write returned: nothing will come.
            link->session.Errors().Push(scpi::kQueryUnterminated);
            return failed(kIoTimeout);
        }
        std::string& message = link->output.front();
        // For a 6-byte reply "1.0E9" plus LF, a request of 4 sends "1.0E" with RequestCount and
        // keeps the last 2 bytes. A request of 100 sends all 6 bytes with End and pops the reply.
        std::size_t count = std::min<std::size_t>({requestSize, message.size(), kMaxOutputBytes});
        std::int32_t reason = 0;
        if ((g.flags & kTermCharSet) != 0) {
            // Only the low byte of term_char is compared. A match inside `count` cuts the read
            // just after that byte.
            const std::size_t at = message.find(static_cast<char>(termChar & 0xFF));
            if (at != std::string::npos && at < count) {
                count = at + 1;
                reason |= kReasonTermChar;
            }
        }
        // A read that takes exactly the requested count of a whole reply carries both RequestCount
        // and End.
        if (count == requestSize) reason |= kReasonRequestCount;
        XdrWriter out;
        out.I32(kNoError);
        if (count == message.size()) {
            out.I32(reason | kReasonEnd);
            out.Opaque(message);
            link->outputBytes -= message.size();
            link->output.pop_front();
        } else {
            out.I32(reason);
            out.Opaque(std::string_view(message).substr(0, count));
            message.erase(0, count);
            link->outputBytes -= count;
        }
        link->session.Set_Message_Available(!link->output.empty());
        return result(out.Take());
    }
    case kDeviceReadStb:
    case kDeviceTrigger:
    case kDeviceClear:
    case kDeviceRemote:
    case kDeviceLocal: {
        Generic g;
        if (!ReadGeneric(in, g) || in.Remaining() != 0) return garbage();
        Link* link = Find_Link(channel, g.lid);
        if (!link) return failed(kInvalidLinkIdentifier);
        const LockCheck check = Check_Lock(g.lid, g.flags, g.lockTimeout_ms, attempt);
        if (check != LockCheck::Go) return waitOrLocked(check, g.lid, g.lockTimeout_ms);
        XdrWriter out;
        out.I32(kNoError);
        switch (call.procedure) {
        case kDeviceReadStb:
            // The session's status byte, read without running a command.
            out.U32(link->session.Status_Byte());
            break;
        case kDeviceTrigger:
            // Triggers only when the command table has *TRG. The trigger runs as a whole line
            // through the session, like one sent by the client.
            if (!scpi::ScpiCommands::Has_Command("*TRG")) return failed(kOperationNotSupported);
            link->session.Execute_Line("*TRG");
            break;
        case kDeviceClear:
            // The link's input and output are emptied; its status stays.
            link->splitter = scpi::LineSplitter();
            link->output.clear();
            link->outputBytes = 0;
            link->session.Set_Message_Available(false);
            break;
        case kDeviceRemote:
            // Remote and local go through the session's own SYST commands, so they act like those
            // commands sent as text.
            link->session.Execute_Line("SYST:REM");
            break;
        default:
            link->session.Execute_Line("SYST:LOC");
            break;
        }
        return result(out.Take());
    }
    case kDeviceLock: {
        Generic g;
        // device_lock sends no io_timeout, so its fields are read by hand.
        if (!in.I32(g.lid) || !in.I32(g.flags) || !in.U32(g.lockTimeout_ms) || in.Remaining() != 0) return garbage();
        if (!Find_Link(channel, g.lid)) return failed(kInvalidLinkIdentifier);
        const LockCheck check = Check_Lock(g.lid, g.flags, g.lockTimeout_ms, attempt);
        if (check != LockCheck::Go) return waitOrLocked(check, g.lid, g.lockTimeout_ms);
        // Taking the lock again while already holding it succeeds and changes nothing.
        lockHolder_ = g.lid;
        return result(ErrorOnly(kNoError));
    }
    case kDeviceUnlock:
    case kDestroyLink: {
        std::int32_t lid = 0;
        if (!in.I32(lid) || in.Remaining() != 0) return garbage();
        if (!Find_Link(channel, lid)) return failed(kInvalidLinkIdentifier);
        // destroy_link frees the lock through `Destroy`. device_unlock fails unless this very link
        // holds the lock.
        if (call.procedure == kDestroyLink) {
            Destroy(lid);
        } else if (lockHolder_ != lid) {
            return failed(kNoLockHeldByThisLink);
        } else {
            lockHolder_ = 0;
        }
        return result(ErrorOnly(kNoError));
    }
    case kDeviceEnableSrq:
    case kDeviceDocmd:
    case kCreateInterruptChannel:
    case kDestroyInterruptChannel:
        // No service requests through an interrupt channel and no device commands.
        return failed(kOperationNotSupported);
    default:
        // Any procedure number not served above is refused at the RPC level.
        return reply(Accept::ProcedureUnavailable);
    }
}

Device::Outcome Device::Abort_Call(std::string_view record, std::int32_t& aborted) {
    // Reset first, so every path that names no link leaves 0.
    aborted = 0;
    Outcome outcome;
    XdrReader in(record);
    rpc::Call call;
    if (!Read_Call_Header(record, in, call, outcome)) {
        return outcome;
    }
    // The same checks as the core channel, but only device_abort is served.
    if (call.program != kAbortProgram) {
        outcome.reply = rpc::Accepted_Reply(call.xid, Accept::ProgramUnavailable);
    } else if (call.version != kVersion) {
        XdrWriter versions;
        versions.U32(kVersion);
        versions.U32(kVersion);
        outcome.reply = rpc::Accepted_Reply(call.xid, Accept::ProgramMismatch, versions.Bytes());
    } else if (call.procedure == kNull) {
        outcome.reply = rpc::Accepted_Reply(call.xid, Accept::Success);
    } else if (call.procedure != kDeviceAbort) {
        outcome.reply = rpc::Accepted_Reply(call.xid, Accept::ProcedureUnavailable);
    } else {
        std::int32_t lid = 0;
        if (!in.I32(lid) || in.Remaining() != 0) {
            outcome.reply = rpc::Accepted_Reply(call.xid, Accept::GarbageArguments);
        } else {
            // The abort channel is another connection: any link may be named.
            const bool known = links_.count(lid) != 0;
            if (known) aborted = lid;
            outcome.reply =
                rpc::Accepted_Reply(call.xid, Accept::Success, ErrorOnly(known ? kNoError : kInvalidLinkIdentifier));
        }
    }
    return outcome;
}

}  // namespace kestrane::vxi11
