// SPDX-License-Identifier: GPL-3.0-or-later
// The VXI-11 instrument without sockets: RPC records in, replies out. Calls captured from
// real clients on loopback (pyvisa-py 0.5.1 and lxi-tools 2.4) must get the replies they
// accepted; the procedures, the lock, the caps and the RPC errors as tables; and a fuzz
// run of random and mangled records, bounded in time.
#include <gtest/gtest.h>

#include <chrono>
#include <random>

#include "remote/OncRpc.h"
#include "remote/Vxi11Device.h"
#include "tests/remote/FakeTuningTarget.h"

namespace kestrane::test {
namespace {

using namespace kestrane::vxi11;
using rpc::RecordReader;
using rpc::XdrReader;
using rpc::XdrWriter;

// Each two characters become one byte through std::stoi in base 16, so "8000" gives the bytes 0x80
// and 0x00; the loop needs a full pair, so a trailing odd digit is dropped.
std::string FromHex(std::string_view hex) {
    std::string bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) bytes.push_back(static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
    return bytes;
}

// Writes two lowercase digits per byte, high nibble first, so byte 0xA5 gives "a5"; the lowercase
// form matches the captured replies it is compared with.
std::string ToHex(std::string_view bytes) {
    static const char* digits = "0123456789abcdef";
    std::string hex;
    for (unsigned char c : bytes) {
        hex.push_back(digits[c >> 4]);
        hex.push_back(digits[c & 15]);
    }
    return hex;
}

// The record of a framed message (one fragment).
std::string Unframed(const std::string& framed) {
    // A fresh reader must finish the record in one Feed; EXPECT rather than ASSERT lets the caller
    // go on, and Take_Record hands back the body without its 4-byte mark.
    RecordReader reader;
    std::string_view input(framed);
    EXPECT_EQ(reader.Feed(input), RecordReader::State::Record);
    return reader.Take_Record();
}

// Members are built in declaration order, and each refers to the one before it: commands to
// target, device to commands. The abort port set here is the one every create_link reply reports
// in its third number.
struct Rig {
    Rig() { device.Set_Abort_Port(33785); }
    // A call, with the lines a write took run one by one before its reply, as the server
    // runs them.
    Device::Outcome Call(int channel, const std::string& record, Device::Attempt attempt = Device::Attempt::Try) {
        // Core_Call may only queue a write's lines (linesWaiting); the loop runs them until
        // Run_Next_Command stops saying More, so the target has seen every command before the
        // reply is decoded. Code that must stop between commands calls Core_Call directly instead.
        Device::Outcome outcome = device.Core_Call(channel, record, attempt);
        if (outcome.linesWaiting)
            while (device.Run_Next_Command(outcome.link) == Device::Lines::More) {
            }
        return outcome;
    }
    FakeTuningTarget target;
    scpi::ScpiCommands commands{target};
    Device device{commands};
};

// Each captured call must produce byte for byte the reply the client accepted, its xid included,
// so the transaction id is echoed and the numbering of link ids is fixed.
TEST(Vxi11, RealClientsCallsGetTheRepliesTheyAccepted) {
    struct Exchange {
        const char* call;   // as the client sent it, record mark included
        const char* reply;  // as the client took it
    };
    struct Client {
        const char* name;
        std::vector<Exchange> exchanges;
    };
    // Captured on loopback against the program; the two clients ran one after the other
    // after four links had been made and destroyed, so their links are 5 and 6.
    const Client clients[] = {
        {"pyvisa-py: open, query SYST:VERS?, read_stb, clear, close",
         {{"80000040000000010000000000000002000607af000000010000000a000000000000000000000000000000000844fa3b00000000"
           "0000271000000005696e737430000000",
           "800000280000000100000001000000000000000000000000000000000000000000000005000083f900001000"},
          {"80000048000000020000000000000002000607af000000010000000b0000000000000000000000000000000000000005000007d0"
           "00002710000000080000000c535953543a564552533f0d0a",
           "80000020000000020000000100000000000000000000000000000000000000000000000c"},
          {"80000040000000030000000000000002000607af000000010000000c000000000000000000000000000000000000000500001000"
           "000007d0000027100000000000000000",
           "8000002c000000030000000100000000000000000000000000000000000000000000000400000007313939392e300a00"},
          {"80000038000000040000000000000002000607af000000010000000d000000000000000000000000000000000000000500000000"
           "00002710000007d0",
           "800000200000000400000001000000000000000000000000000000000000000000000000"},
          {"80000038000000050000000000000002000607af000000010000000f000000000000000000000000000000000000000500000000"
           "00002710000007d0",
           "8000001c00000005000000010000000000000000000000000000000000000000"},
          {"8000002c000000060000000000000002000607af00000001000000170000000000000000000000000000000000000005",
           "8000001c00000006000000010000000000000000000000000000000000000000"}}},
        {"lxi scpi: SYST:VERS? without a line end, with END and waitlock",
         {{"80000040061a49460000000000000002000607af000000010000000a0000000000000000000000000000000014001e9000000000"
           "0000000000000005696e737430000000",
           "80000028061a494600000001000000000000000000000000000000000000000000000006000083f900001000"},
          {"80000048051a49460000000000000002000607af000000010000000b000000000000000000000000000000000000000600000bb8"
           "00000000000000090000000a535953543a564552533f0000",
           "80000020051a49460000000100000000000000000000000000000000000000000000000a"},
          {"80000040041a49460000000000000002000607af000000010000000c000000000000000000000000000000000000000600500000"
           "00000bb8000000000000000000000000",
           "8000002c041a49460000000100000000000000000000000000000000000000000000000400000007313939392e300a00"},
          {"8000002c031a49460000000000000002000607af00000001000000170000000000000000000000000000000000000006",
           "8000001c031a4946000000010000000000000000000000000000000000000000"}}},
    };
    // One rig serves both clients, so link ids keep counting across them.
    Rig rig;
    // Four links made and destroyed before, on other connections.
    const std::string make = Unframed(FromHex(clients[0].exchanges[0].call));
    // The same create_link body is reused on channels 90 to 93, and then those channels are
    // closed; the captured replies still carry links 5 and 6, so ids are not reused after a link
    // is gone.
    for (int channel = 90; channel < 94; ++channel) rig.Call(channel, make);
    for (int channel = 90; channel < 94; ++channel) rig.device.Channel_Closed(channel);
    // Each client gets its own channel number, as it had its own connection.
    int channel = 1;
    for (const Client& client : clients) {
        SCOPED_TRACE(client.name);
        for (const Exchange& exchange : client.exchanges) {
            // Through the record reader in small pieces, as TCP may deliver them.
            RecordReader reader;
            const std::string call = FromHex(exchange.call);
            RecordReader::State state = RecordReader::State::NeedMore;
            // Five-byte pieces split the 4-byte record mark from the first body byte and spread
            // the body across many Feed calls; only the state after the last piece is checked.
            for (std::size_t at = 0; at < call.size(); at += 5) {
                std::string_view piece = std::string_view(call).substr(at, 5);
                state = reader.Feed(piece);
            }
            ASSERT_EQ(state, RecordReader::State::Record);
            // Replies are framed again before the comparison, so the record mark the client saw is
            // part of what is checked.
            const Device::Outcome outcome = rig.Call(channel, reader.Take_Record());
            ASSERT_EQ(outcome.kind, Device::Outcome::Kind::Reply);
            EXPECT_EQ(ToHex(rpc::Frame_Record(outcome.reply)), exchange.reply);
        }
        ++channel;
    }
    // Both clients ended by closing their links, and no channel was closed, so the links must have
    // been removed by those calls alone.
    EXPECT_EQ(rig.device.Link_Count(), 0u);

    // pyvisa-py's look-up of the core channel's port at rpcbind, the call our
    // registration makes too.
    XdrWriter lookUp;
    // The arguments are program, version, protocol 6 (TCP) and port 0; with program 100000,
    // version 2 and procedure 3 in the header this is the portmapper GETPORT call.
    for (std::uint32_t v : {0x0607AFu, 1u, 6u, 0u}) lookUp.U32(v);
    EXPECT_EQ(ToHex(rpc::Frame_Record(rpc::Call_Header(1, 100000, 2, 3) + lookUp.Bytes())),
              "80000038000000010000000000000002000186a0000000020000000300000000000000000000000000000000000607af"
              "000000010000000600000000");
}

// ---- Calls built here ----

std::uint32_t gXid = 100;

// Every call built here takes the next xid from the shared counter, starting at 101; no test
// compares xids, so the order in which tests run does not matter.
std::string Call(std::uint32_t procedure, const XdrWriter& arguments, std::uint32_t program = kCoreProgram,
                 std::uint32_t version = kVersion) {
    return rpc::Call_Header(++gXid, program, version, procedure) + arguments.Bytes();
}

// Arguments in create_link order: the fixed client id 7, whether to lock at once, the lock
// timeout, then the device name as opaque data.
std::string CreateLink(const char* device = "inst0", bool lock = false, std::uint32_t lockTimeout = 0) {
    XdrWriter a;
    a.I32(7);
    a.Bool(lock);
    a.U32(lockTimeout);
    a.Opaque(device);
    return Call(kCreateLink, a);
}

// Arguments in device_write order: link id, an io timeout of 1000, the lock timeout, the flags
// (kEnd by default, so the data ends a message), then the data.
std::string Write(std::int32_t lid, std::string_view data, std::int32_t flags = kEnd, std::uint32_t lockTimeout = 0) {
    XdrWriter a;
    a.I32(lid);
    a.U32(1000);
    a.U32(lockTimeout);
    a.I32(flags);
    a.Opaque(data);
    return Call(kDeviceWrite, a);
}

// Arguments in device_read order: link id, request size, io timeout, lock timeout 0, flags, and
// the termination character, which counts only when the flags set kTermCharSet.
std::string Read(std::int32_t lid, std::uint32_t size = 1024, std::int32_t flags = 0, char term = '\n') {
    XdrWriter a;
    a.I32(lid);
    a.U32(size);
    a.U32(1000);
    a.U32(0);
    a.I32(flags);
    a.I32(term);
    return Call(kDeviceRead, a);
}

// The four generic fields: link id, flags, lock timeout and an io timeout of 1000, shared by
// read_stb, trigger, clear, remote, local and docmd here.
std::string Generic(std::uint32_t procedure, std::int32_t lid, std::int32_t flags = 0, std::uint32_t lockTimeout = 0) {
    XdrWriter a;
    a.I32(lid);
    a.I32(flags);
    a.U32(lockTimeout);
    a.U32(1000);
    return Call(procedure, a);
}

// device_lock takes no io timeout, only link id, flags and lock timeout.
std::string Lock(std::int32_t lid, std::int32_t flags = 0, std::uint32_t lockTimeout = 0) {
    XdrWriter a;
    a.I32(lid);
    a.I32(flags);
    a.U32(lockTimeout);
    return Call(kDeviceLock, a);
}

// For destroy_link and device_unlock, whose only argument is the link id.
std::string LinkOnly(std::uint32_t procedure, std::int32_t lid) {
    XdrWriter a;
    a.I32(lid);
    return Call(procedure, a);
}

// A reply read back: the accept state, then the results as numbers, and the opaque data
// of a read.
struct Reply {
    // Ignore and -1 stay as they are when the outcome is not a reply, which the malformed-call
    // rows compare against.
    Device::Outcome::Kind kind = Device::Outcome::Kind::Ignore;
    std::int64_t accept = -1;  // -2: denied
    std::vector<std::int64_t> numbers;
    std::string data;
};

// Reads xid, message type and reply status; status 1 is a denied reply and gives accept -2.
// Otherwise it reads the verifier flavour, skips the verifier body (at most 400 bytes) and reads
// the accept state. A non-zero state collects the words after it as unsigned numbers. A read reply
// gives error, reason and data of up to 1 MiB. Every other reply gives its signed words, e.g.
// create_link yields error, lid, abort port and a fourth word.
Reply Decode(const Device::Outcome& outcome, std::uint32_t procedure) {
    Reply r;
    r.kind = outcome.kind;
    if (outcome.kind != Device::Outcome::Kind::Reply) return r;
    XdrReader in(outcome.reply);
    std::uint32_t xid = 0, type = 0, status = 0, v = 0;
    EXPECT_TRUE(in.U32(xid) && in.U32(type) && in.U32(status));
    if (status == 1) {
        r.accept = -2;
        return r;
    }
    EXPECT_TRUE(in.U32(v) && in.Skip_Opaque(400) && in.U32(v));
    r.accept = v;
    if (v != 0) {
        while (in.Remaining() >= 4 && in.U32(v)) r.numbers.push_back(v);
        return r;
    }
    if (procedure == kDeviceRead) {
        std::int32_t error = 0, reason = 0;
        EXPECT_TRUE(in.I32(error) && in.I32(reason) && in.Opaque(r.data, 1 << 20));
        r.numbers = {error, reason};
        return r;
    }
    std::int32_t n = 0;
    while (in.Remaining() >= 4 && in.I32(n)) r.numbers.push_back(n);
    return r;
}

// The procedure is the sixth word of a call header, after xid, message type, RPC version, program
// and version; the loop keeps only the last word read.
std::uint32_t ProcedureOf(const std::string& call) {
    XdrReader in(call);
    std::uint32_t v = 0;
    for (int i = 0; i < 6; ++i) in.U32(v);
    return v;
}

TEST(Vxi11, ProceduresAsTheyShouldAnswer) {
    struct Step {
        int channel;
        std::string call;
        std::vector<std::int64_t> numbers;  // error first; for create_link the lid; for a read the reason
        std::string data = {};              // what a read returns
    };
    struct Row {
        const char* what;
        std::vector<Step> steps;
        const char* calls;  // what reached the instrument
    };
    // The expected trigger answer follows the command table: 0 when *TRG exists, otherwise
    // kOperationNotSupported.
    const std::int64_t trg = scpi::ScpiCommands::Has_Command("*TRG") ? 0 : kOperationNotSupported;
    // A write's second number is its byte count: "FREQ 100 MHZ;*OPC?\n" is 19 bytes. In the
    // requestSize row the reply "1999.0\n" is cut three ways: 3 bytes give "199" with the
    // request-count reason, the '.' terminator gives "9.", and the last 2 bytes give "0\n", which
    // both fill the request and end the message.
    const Row rows[] = {
        {"a link by any case of inst0; another name is refused",
         {{1, CreateLink("INST0"), {0, 1, 33785, 4096}}, {1, CreateLink("gpib0,5"), {kDeviceNotAccessible, 0, 0, 0}}}, ""},
        {"write runs its lines, read answers them with END",
         {{1, CreateLink(), {0, 1, 33785, 4096}},
          {1, Write(1, "FREQ 100 MHZ;*OPC?\n"), {0, 19}},
          {1, Read(1), {0, kReasonEnd}, "1\n"}},
         "freq 100000000"},
        {"a line in pieces, ended by END without a line end",
         {{1, CreateLink(), {0, 1, 33785, 4096}}, {1, Write(1, "FREQ 1", 0), {0, 6}}, {1, Write(1, "2 MHZ"), {0, 5}}},
         "freq 12000000"},
        {"requestSize and the termination character",
         {{1, CreateLink(), {0, 1, 33785, 4096}},
          {1, Write(1, "SYST:VERS?"), {0, 10}},
          {1, Read(1, 3), {0, kReasonRequestCount}, "199"},
          {1, Read(1, 100, kTermCharSet, '.'), {0, kReasonTermChar}, "9."},
          {1, Read(1, 2), {0, kReasonRequestCount | kReasonEnd}, "0\n"}},
         ""},
        {"nothing to read fails at once and says so in the queue",
         {{1, CreateLink(), {0, 1, 33785, 4096}},
          {1, Write(1, "FOO?"), {0, 4}},
          {1, Read(1), {kIoTimeout, 0}},
          {1, Write(1, "SYST:ERR?;SYST:ERR?"), {0, 19}},
          {1, Read(1), {0, kReasonEnd}, "-113,\"Undefined header\";-420,\"Query UNTERMINATED\"\n"}},
         ""},
        {"an unread reply is interrupted by the next write",
         {{1, CreateLink(), {0, 1, 33785, 4096}},
          {1, Write(1, "FREQ?"), {0, 5}},
          {1, Write(1, "SYST:ERR?"), {0, 9}},
          {1, Read(1), {0, kReasonEnd}, "-410,\"Query INTERRUPTED\"\n"}},
         ""},
        {"the status byte shows a waiting reply; clear drops it",
         {{1, CreateLink(), {0, 1, 33785, 4096}},
          {1, Write(1, "*CLS;FREQ?"), {0, 10}},
          {1, Generic(kDeviceReadStb, 1), {0, 16}},
          {1, Generic(kDeviceClear, 1), {0}},
          {1, Generic(kDeviceReadStb, 1), {0, 0}},
          {1, Read(1), {kIoTimeout, 0}}},
         ""},
        {"trigger is *TRG", {{1, CreateLink(), {0, 1, 33785, 4096}}, {1, Generic(kDeviceTrigger, 1), {trg}}}, ""},
        {"local gives the link's lockout up, remote is accepted",
         {{1, CreateLink(), {0, 1, 33785, 4096}},
          {1, Write(1, "SYST:RWL"), {0, 8}},
          {1, Generic(kDeviceRemote, 1), {0}},
          {1, Generic(kDeviceLocal, 1), {0}}},
         "lockout 1 | lockout 0"},
        {"destroying a link gives its lockout up too",
         {{1, CreateLink(), {0, 1, 33785, 4096}}, {1, Write(1, "SYST:RWL"), {0, 8}}, {1, LinkOnly(kDestroyLink, 1), {0}}},
         "lockout 1 | lockout 0"},
        {"a connection that closes gives its links' lockout up",
         {{1, CreateLink(), {0, 1, 33785, 4096}}, {1, Write(1, "SYST:RWL"), {0, 8}}, {1, "close", {}}},
         "lockout 1 | lockout 0"},
        {"links belong to their connection",
         {{1, CreateLink(), {0, 1, 33785, 4096}},
          {2, Write(1, "FREQ 2 MHZ"), {kInvalidLinkIdentifier, 0}},
          {2, LinkOnly(kDestroyLink, 1), {kInvalidLinkIdentifier}},
          {1, LinkOnly(kDestroyLink, 1), {0}},
          {1, LinkOnly(kDestroyLink, 1), {kInvalidLinkIdentifier}}},
         ""},
        {"the lock: others are refused, the holder is not",
         {{1, CreateLink(), {0, 1, 33785, 4096}},
          {2, CreateLink(), {0, 2, 33785, 4096}},
          {1, Lock(1), {0}},
          {2, Lock(2), {kDeviceLockedByAnotherLink}},
          {2, Write(2, "FREQ 2 MHZ"), {kDeviceLockedByAnotherLink, 0}},
          {2, Generic(kDeviceReadStb, 2), {kDeviceLockedByAnotherLink, 0}},
          {1, Write(1, "FREQ 3 MHZ"), {0, 10}},
          {2, LinkOnly(kDeviceUnlock, 2), {kNoLockHeldByThisLink}},
          {1, LinkOnly(kDeviceUnlock, 1), {0}},
          {2, Write(2, "FREQ 4 MHZ"), {0, 10}}},
         "freq 3000000 | freq 4000000"},
        {"a closed connection gives its lock up",
         {{1, CreateLink("inst0", true), {0, 1, 33785, 4096}},
          {2, CreateLink("inst0", true), {kDeviceLockedByAnotherLink, 0, 0, 0}},
          {1, "close", {}},
          {2, CreateLink("inst0", true), {0, 2, 33785, 4096}}},
         ""},
        {"four links on a connection",
         {{1, CreateLink(), {0, 1, 33785, 4096}},
          {1, CreateLink(), {0, 2, 33785, 4096}},
          {1, CreateLink(), {0, 3, 33785, 4096}},
          {1, CreateLink(), {0, 4, 33785, 4096}},
          {1, CreateLink(), {kOutOfResources, 0, 0, 0}},
          {2, CreateLink(), {0, 5, 33785, 4096}}},
         ""},
        {"no interrupt channel, no device commands",
         {{1, CreateLink(), {0, 1, 33785, 4096}}, {1, Generic(kDeviceDocmd, 1), {kOperationNotSupported, 0}}},
         ""},
    };
    // A fresh rig per row keeps links, locks and the target's recorded calls from one row out of
    // the next.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Rig rig;
        for (std::size_t i = 0; i < row.steps.size(); ++i) {
            const Step& step = row.steps[i];
            SCOPED_TRACE(i);
            // The word "close" stands for the connection on that channel closing, not for a call.
            if (step.call == "close") {
                rig.device.Channel_Closed(step.channel);
                continue;
            }
            // The procedure comes from the call itself, so Decode picks the read layout only for
            // reads.
            const std::uint32_t procedure = ProcedureOf(step.call);
            const Reply reply = Decode(rig.Call(step.channel, step.call), procedure);
            ASSERT_EQ(reply.kind, Device::Outcome::Kind::Reply);
            // Every step here is an accepted RPC; refusals show up only as the VXI-11 error in the
            // first number.
            EXPECT_EQ(reply.accept, 0);
            EXPECT_EQ(reply.numbers, step.numbers);
            EXPECT_EQ(reply.data, step.data);
        }
        std::string calls;
        // Joined with " | " so a whole row's commands compare as one string; queries that change
        // nothing leave no entry, so many rows expect "".
        for (const std::string& call : rig.target.calls) calls += (calls.empty() ? "" : " | ") + call;
        EXPECT_EQ(calls, row.calls);
    }
}

TEST(Vxi11, ALockedDeviceMakesCallsWaitUntilTheirTimeoutOrAnAbort) {
    Rig rig;
    // Link 1 is on channel 1 and link 2 on channel 2; the first number of each reply is the VXI-11
    // error.
    ASSERT_EQ(Decode(rig.Call(1, CreateLink()), kCreateLink).numbers[0], 0);
    ASSERT_EQ(Decode(rig.Call(2, CreateLink()), kCreateLink).numbers[0], 0);
    ASSERT_EQ(Decode(rig.Call(1, Lock(1)), kDeviceLock).numbers[0], 0);

    // kWaitLock with a 500 ms lock timeout asks the device to wait rather than fail at once while
    // link 1 holds the lock.
    const std::string write = Write(2, "FREQ 5 MHZ", kEnd | kWaitLock, 500);
    // The device does not wait itself: it returns WaitForLock with the link and the timeout, and
    // the same record is later offered again with an Attempt that says how the wait ended.
    Device::Outcome waits = rig.Call(2, write);
    EXPECT_EQ(waits.kind, Device::Outcome::Kind::WaitForLock);
    EXPECT_EQ(waits.link, 2);
    EXPECT_EQ(waits.lockTimeout_ms, 500u);
    // Time ran out gives the locked error, an abort gives kAbort, and in neither case does any
    // command reach the target.
    EXPECT_EQ(Decode(rig.Call(2, write, Device::Attempt::LockWaitOver), kDeviceWrite).numbers,
              (std::vector<std::int64_t>{kDeviceLockedByAnotherLink, 0}));
    EXPECT_EQ(Decode(rig.Call(2, write, Device::Attempt::Aborted), kDeviceWrite).numbers,
              (std::vector<std::int64_t>{kAbort, 0}));
    EXPECT_TRUE(rig.target.calls.empty());

    // The abort channel names the link; an unknown one is refused.
    XdrWriter a;
    a.I32(2);
    std::int32_t aborted = 0;
    // The abort program's argument is a link id alone; Abort_Call reports through aborted which
    // link to abort, here 2.
    Reply r = Decode(rig.device.Abort_Call(Call(kDeviceAbort, a, kAbortProgram), aborted), kDeviceAbort);
    EXPECT_EQ(r.numbers, std::vector<std::int64_t>{0});
    EXPECT_EQ(aborted, 2);
    XdrWriter unknown;
    unknown.I32(77);
    // For an unknown link the reply is the invalid-link error and aborted is set back to 0.
    r = Decode(rig.device.Abort_Call(Call(kDeviceAbort, unknown, kAbortProgram), aborted), kDeviceAbort);
    EXPECT_EQ(r.numbers, std::vector<std::int64_t>{kInvalidLinkIdentifier});
    EXPECT_EQ(aborted, 0);

    // Once the holder lets go, the waiting call goes through.
    ASSERT_EQ(Decode(rig.Call(1, LinkOnly(kDeviceUnlock, 1)), kDeviceUnlock).numbers[0], 0);
    // The same record with the default Try attempt now goes through; "FREQ 5 MHZ" is 10 bytes.
    EXPECT_EQ(Decode(rig.Call(2, write), kDeviceWrite).numbers, (std::vector<std::int64_t>{0, 10}));
    EXPECT_EQ(rig.target.calls, std::vector<std::string>{"freq 5000000"});
}

// A write whose time ran out before any of its commands ran is taken back whole: the
// link is as before it, its unread reply included; once a command has run it cannot be.
TEST(Vxi11, AWriteTakenBackBeforeItsCommandsRunLeavesTheLinkAsBefore) {
    Rig rig;
    ASSERT_EQ(Decode(rig.Call(1, CreateLink()), kCreateLink).numbers[0], 0);
    // SYST:VERS? leaves "1999.0\n" unread on link 1.
    ASSERT_EQ(Decode(rig.Call(1, Write(1, "SYST:VERS?")), kDeviceWrite).numbers[0], 0);

    // Taken, not run, then taken back.
    const Device::Outcome taken = rig.device.Core_Call(1, Write(1, "FREQ 2 MHZ;SYST:ERR?"));
    ASSERT_TRUE(taken.linesWaiting);
    // Only the first withdrawal succeeds. Had the write stood, it would have interrupted the
    // unread version reply, as in the earlier row where an unread reply is interrupted.
    EXPECT_TRUE(rig.device.Withdraw_Write(1));
    EXPECT_FALSE(rig.device.Withdraw_Write(1)) << "nothing left to take back";
    EXPECT_EQ(Decode(rig.Call(1, Read(1)), kDeviceRead).data, "1999.0\n") << "the unread reply is kept";

    // A write cannot be taken back once its first command has run.
    const Device::Outcome next = rig.device.Core_Call(1, Write(1, "FREQ 5 MHZ;SYST:ERR?"));
    ASSERT_TRUE(next.linesWaiting);
    // More means one command ran and more are queued; from then on Withdraw_Write refuses.
    EXPECT_EQ(rig.device.Run_Next_Command(1), Device::Lines::More);
    EXPECT_FALSE(rig.device.Withdraw_Write(1));
    EXPECT_EQ(rig.device.Run_Next_Command(1), Device::Lines::Done);
    // The version reply was read already, so SYST:ERR? finds an empty queue; the withdrawn FREQ 2
    // MHZ never reached the target.
    EXPECT_EQ(Decode(rig.Call(1, Read(1)), kDeviceRead).data, "0,\"No error\"\n");
    EXPECT_EQ(rig.target.calls, std::vector<std::string>{"freq 5000000"});
}

TEST(Vxi11, MalformedCallsGetAnRpcErrorOrEndTheConnection) {
    struct Row {
        const char* what;
        std::string record;
        Device::Outcome::Kind kind;
        std::int64_t accept;  // -2: denied for the RPC version
    };
    // The empty argument list, for calls whose header alone is under test.
    XdrWriter none;
    XdrWriter huge;
    huge.I32(1);
    huge.U32(1000);
    huge.U32(0);
    huge.I32(kEnd);
    // The data length is declared, but no data follows it.
    huge.U32(0xFFFFFFF0u);  // a declared length far beyond the record
    std::string badRpcVersion = rpc::Call_Header(5, kCoreProgram, kVersion, kCreateLink);
    // Byte 11 is the low byte of the third header word, the RPC version, which becomes 3.
    badRpcVersion[11] = 3;
    std::string reply = rpc::Accepted_Reply(5, rpc::Accept::Success);
    // The accept states follow ONC RPC: 1 program unavailable, 2 version mismatch, 3 procedure
    // unavailable, 4 garbage arguments. A record too short to hold its xid, or an empty one,
    // closes the connection, and a reply record is ignored.
    const Row rows[] = {
        {"another program", Call(kCreateLink, none, 0x0607B1), Device::Outcome::Kind::Reply, 1},
        {"another version", Call(kCreateLink, none, kCoreProgram, 2), Device::Outcome::Kind::Reply, 2},
        {"an unknown procedure", Call(99, none), Device::Outcome::Kind::Reply, 3},
        {"the null procedure", Call(kNull, none), Device::Outcome::Kind::Reply, 0},
        {"arguments cut short", CreateLink().substr(0, 50), Device::Outcome::Kind::Reply, 4},
        {"arguments too long", CreateLink() + "xxxx", Device::Outcome::Kind::Reply, 4},
        {"a huge declared length", Call(kDeviceWrite, huge), Device::Outcome::Kind::Reply, 4},
        {"a header cut short", CreateLink().substr(0, 20), Device::Outcome::Kind::Reply, 4},
        {"RPC version 3", badRpcVersion, Device::Outcome::Kind::Reply, -2},
        {"a reply, not a call", reply, Device::Outcome::Kind::Ignore, -1},
        {"no message id", std::string("\0\0\0", 3), Device::Outcome::Kind::Close, -1},
        {"nothing", std::string(), Device::Outcome::Kind::Close, -1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Rig rig;
        // kCreateLink is passed for every row because only kind and accept are compared.
        const Reply r = Decode(rig.Call(1, row.record), kCreateLink);
        EXPECT_EQ(r.kind, row.kind);
        EXPECT_EQ(r.accept, row.accept);
        // No row makes a link, not even create_link cut short or with four bytes too many.
        EXPECT_EQ(rig.device.Link_Count(), 0u);
    }
}

TEST(Vxi11, RecordsOverTheLimitAreRefusedBeforeTheyAreHeld) {
    struct Row {
        const char* what;
        std::vector<std::string> fragments;  // each: mark + body
        RecordReader::State state;
        std::string record;
    };
    // The mark is one big-endian word: the high bit flags the last fragment and the low 31 bits
    // give its length, followed by the body.
    const auto fragment = [](std::uint32_t mark, std::string body) {
        XdrWriter w;
        w.U32(mark);
        return w.Take() + body;
    };
    // The "at the limit" row declares 65536 bytes for a body of kMaxFragmentBytes, so the row
    // holds only when the two are equal.
    const std::string big(RecordReader::kMaxFragmentBytes, 'x');
    const Row rows[] = {
        {"one fragment", {fragment(0x80000003u, "abc")}, RecordReader::State::Record, "abc"},
        {"two fragments", {fragment(2, "ab"), fragment(0x80000001u, "c")}, RecordReader::State::Record, "abc"},
        {"empty last fragment", {fragment(1, "a"), fragment(0x80000000u, "")}, RecordReader::State::Record, "a"},
        {"at the limit", {fragment(0x80000000u | 65536u, big)}, RecordReader::State::Record, big},
        {"a fragment over the limit", {fragment(0x80000000u | 65537u, "")}, RecordReader::State::Refused, ""},
        {"a huge declared length", {fragment(0xFFFFFFFFu, "")}, RecordReader::State::Refused, ""},
        {"fragments that add up over it", {fragment(65000, std::string(65000, 'y')), fragment(0x80000000u | 1000, "")},
         RecordReader::State::Refused, ""},
        {"not finished", {fragment(10, "abc")}, RecordReader::State::NeedMore, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        RecordReader reader;
        RecordReader::State state = RecordReader::State::NeedMore;
        for (const std::string& f : row.fragments) {
            std::string_view input(f);
            state = reader.Feed(input);
            // Nothing is fed after a refusal. Refused rows give the mark alone, so the length is
            // refused before any body arrives; 65000 plus 1000 goes over even with an empty last
            // fragment.
            if (state == RecordReader::State::Refused) break;
        }
        EXPECT_EQ(state, row.state);
        // Whatever the state, the reader never holds more than one fragment and its 4-byte mark.
        EXPECT_LE(reader.Held_Bytes(), RecordReader::kMaxFragmentBytes + 4);
        if (state == RecordReader::State::Record) {
            EXPECT_EQ(reader.Take_Record(), row.record);
        }
    }
}

// Random and mangled records from many connections for a bounded time: nothing may
// crash, hang or grow past the caps. Seeded, so a failure can be repeated.
TEST(Vxi11, FuzzedRecordsLeaveTheDeviceWithinItsBounds) {
    Rig rig;
    // The seed fixes the sequence of draws; the deadline decides only how far along it a run gets.
    std::mt19937 random(20261213);
    // Well-formed calls on links 1 to 3, so mutated or intact copies sometimes hit links and locks
    // that earlier records made.
    const std::vector<std::string> seeds = {
        CreateLink(), CreateLink("inst0", true, 10), Write(1, "FREQ 100 MHZ;*OPC?\n"), Read(1, 3),
        Read(2, 100, kTermCharSet, ','), Generic(kDeviceReadStb, 1), Generic(kDeviceClear, 2),
        Generic(kDeviceTrigger, 1), Lock(1, kWaitLock, 100), LinkOnly(kDeviceUnlock, 1), LinkOnly(kDestroyLink, 2),
        Write(3, "STAT:QUES:ENAB 8;*STB?;SYST:RWL\n"), Write(1, "*IDN?", 0), Generic(kDeviceLocal, 3)};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    // One reader per channel 0 to 7, each keeping partial data from one loop to the next.
    std::vector<RecordReader> readers(8);
    std::size_t records = 0;
    while (std::chrono::steady_clock::now() < deadline) {
        const int channel = static_cast<int>(random() % readers.size());
        std::string record = seeds[random() % seeds.size()];
        // Case 0 flips 1 to 8 random bytes, case 1 cuts the record to a shorter length, case 2
        // sets one aligned 4-byte word to all 0xFF, case 3 replaces it with up to 199 random
        // bytes, and the remaining case leaves it whole.
        switch (random() % 5) {
        case 0:  // flipped bytes
            for (int i = 0, n = 1 + static_cast<int>(random() % 8); i < n; ++i)
                record[random() % record.size()] = static_cast<char>(random());
            break;
        case 1:  // cut short
            record.resize(random() % record.size());
            break;
        case 2: {  // a length field made huge
            const std::size_t at = (random() % (record.size() / 4)) * 4;
            for (int i = 0; i < 4; ++i) record[at + i] = static_cast<char>(0xFF);
            break;
        }
        case 3:  // random bytes
            record.assign(random() % 200, '\0');
            for (char& c : record) c = static_cast<char>(random());
            break;
        default:
            break;
        }
        // Sometimes framed wrongly on purpose: a random mark.
        std::string framed = random() % 10 == 0 ? std::string(4, static_cast<char>(random())) + record
                                                : rpc::Frame_Record(record);
        std::string_view input(framed);
        // Feed is called until the piece is used up; after a Record, the loop comes back for any
        // bytes left in the view.
        while (!input.empty()) {
            const RecordReader::State state = readers[channel].Feed(input);
            // A refusal is handled as the server would: the channel's links go away and the reader
            // starts empty.
            if (state == RecordReader::State::Refused) {
                rig.device.Channel_Closed(channel);
                readers[channel] = RecordReader();
                break;
            }
            if (state == RecordReader::State::NeedMore) break;
            // The Attempt is drawn from its first three values, so lock waits ending by time-out
            // or by abort are mixed in.
            const Device::Outcome outcome = rig.Call(channel, readers[channel].Take_Record(),
                                                                 static_cast<Device::Attempt>(random() % 3));
            ++records;
            if (outcome.kind == Device::Outcome::Kind::Close) {
                rig.device.Channel_Closed(channel);
                readers[channel] = RecordReader();
                break;
            }
        }
        // The caps are checked after every iteration, not only at the end.
        ASSERT_LE(rig.device.Link_Count(), Device::kMaxLinks);
        ASSERT_LE(readers[channel].Held_Bytes(), RecordReader::kMaxFragmentBytes + 4);
        // About once in 500 iterations a random channel is also closed, as a dropped connection
        // would be.
        if (random() % 500 == 0) rig.device.Channel_Closed(static_cast<int>(random() % readers.size()));
    }
    // A slow run that makes few calls would pass without testing much, so at least 1000 calls are
    // required.
    EXPECT_GT(records, 1000u) << "the run made too few calls to mean anything";
    // Closing all eight channels must leave no link, so every link made belonged to one of them.
    for (int channel = 0; channel < static_cast<int>(readers.size()); ++channel) rig.device.Channel_Closed(channel);
    EXPECT_EQ(rig.device.Link_Count(), 0u);
}

}  // namespace
}  // namespace kestrane::test
