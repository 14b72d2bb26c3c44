// SPDX-License-Identifier: GPL-3.0-or-later
// The SCPI command language without a socket: command lines in, calls on a fake target,
// replies and errors out.
#include <gtest/gtest.h>

#include <memory>

#include "common/NumberText.h"
#include "common/Version.h"
#include "remote/ScpiCommands.h"
#include "tests/fakes/FakeClock.h"
#include "tests/remote/FakeTuningTarget.h"

namespace kestrane::test {
namespace {

using namespace std::string_literals;
using scpi::LineSplitter;

// Tests the SCPI command layer against a fake tuning target, with no socket involved. Session runs
// one line and drains the errors it queued, and most tests build a fresh Session per table row so
// no state carries over between rows. The tests cover what reaches the target and the replies, the
// event and status-byte bits, transition filters, what several sessions share, the one-second hold
// on a failed status query, error queue overflow, and line splitting. Joined flattens the target's
// recorded calls into one text separated by " | ", which is the form the rows' expected calls
// take.
std::string Joined(const std::vector<std::string>& parts) {
    std::string text;
    for (const std::string& part : parts) text += (text.empty() ? "" : " | ") + part;
    return text;
}

// Member order matters: commands holds a reference to target and session holds one to commands, so
// each must be declared after what it uses.
struct Session {
    // Runs one line and returns the error codes it queued, oldest first.
    std::vector<int> Run(const std::string& line) {
        // Only the latest line's reply is kept; each Run overwrites it.
        reply = session.Execute_Line(line);
        std::vector<int> codes;
        while (session.Errors().Size() > 0) codes.push_back(std::stoi(session.Errors().Pop()));
        return codes;
    }
    FakeTuningTarget target;
    scpi::ScpiCommands commands{target};
    scpi::ScpiSession session{commands};
    std::string reply;
};

TEST(Scpi, CommandLinesGiveTheirCallsRepliesAndErrors) {
    // The instrument's state maps onto two flags of the fake. Answering sets both flags true,
    // Silent keeps it connected but not answering, and Unplugged makes both flags false.
    enum class Instrument { Answering, Silent, Unplugged };
    struct Row {
        std::string line;
        // Compared with Joined(target.calls), so an empty text means nothing reached the target.
        const char* calls;  // what reaches the target, in order
        std::string reply;
        std::vector<int> errors;
        Instrument instrument = Instrument::Answering;
    };
    // The *IDN? rows expect this version text before the slash and the fake's firmware text after
    // it.
    const std::string version =
        PlainText(kVersionMajor) + "." + PlainText(kVersionMinor) + "." + PlainText(kVersionRevision);
    const Row rows[] = {
        // Frequency: forms, case, units, rounding to the nearest hertz with ties to even.
        {"FREQ 100 MHZ", "freq 100000000", "", {}},
        {"freq 100mhz", "freq 100000000", "", {}},
        {":SOURce:FREQuency:CW 2.5e6", "freq 2500000", "", {}},
        {"sour:freq:cw 2500 KHZ", "freq 2500000", "", {}},
        {"FREQ 0.1 GHz", "freq 100000000", "", {}},
        {"FREQ +1.5E+8 HZ", "freq 150000000", "", {}},
        {"FREQ 123.4567895 MHZ", "freq 123456790", "", {}},
        {"FREQ 123456788.5", "freq 123456788", "", {}},
        {"FREQ 123456789.4999", "freq 123456789", "", {}},
        {"FREQ 999999.5", "freq 1000000", "", {}},
        {"FREQ 250000000.5", "freq 250000000", "", {}},
        {"FREQ MIN", "freq 1000000", "", {}},
        {"FREQ maximum", "freq 250000000", "", {}},
        {"FREQ UP", "freq 3000000", "", {}},
        {"FREQ:STEP 10 KHZ;FREQ DOWN", "freq 1990000", "", {}},
        {"FREQ:STEP 1MHZ;CW 100MHZ", "freq 100000000", "", {}},
        {"FREQ:STEP:INCR 250 HZ;FREQ:STEP?", "", "250\n", {}},
        // Out of range changes nothing.
        {"FREQ 999999.4", "", "", {-222}},
        {"FREQ 250000001", "", "", {-222}},
        {"FREQ 100 kHz", "", "", {-222}},
        {"FREQ -5 MHZ", "", "", {-222}},
        {"FREQ 1e400", "", "", {-222}},
        {"FREQ:STEP 2MHZ;FREQ DOWN", "", "", {-222}},
        {"FREQ:STEP 0", "", "", {-222}},
        // Frequency queries.
        {"FREQ?", "", "2000000\n", {}},
        {"SOURCE:FREQUENCY:CW? MIN", "", "1000000\n", {}},
        {"freq? max", "", "250000000\n", {}},
        // Level: tenths of a dB as the text reads, ties to even; the limits hold for
        // the rounded level.
        {"POW -7.5", "level -7.5", "", {}},
        {"SOUR:POW:LEV:IMM:AMPL -7.5 DBM", "level -7.5", "", {}},
        {"power:level 0.05dbm", "level 0", "", {}},
        {"POW -19.95;POW?", "level -20", "-20.0\n", {}},
        {"POW 0.25;POW?", "level 0.2", "0.2\n", {}},
        {"POW -0.04;POW?", "level 0", "0.0\n", {}},
        {"POW -7.45;POW?", "level -7.4", "-7.4\n", {}},
        {"POW 17", "level 17", "", {}},
        {"POW MIN", "level -20", "", {}},
        {"POW MAX;POW?", "level 17", "17.0\n", {}},
        {"POW 17.05", "level 17", "", {}},
        {"POW -20.05", "level -20", "", {}},
        {"POW 17.06", "", "", {-222}},
        {"POW -20.06", "", "", {-222}},
        {"POW -1e300", "", "", {-222}},
        {"POW?", "", "0.0\n", {}},
        {"POW? MIN;POW? MAX", "", "-20.0;17.0\n", {}},
        // Spur avoidance.
        {"FREQ:SPUR OFF", "spur 0", "", {}},
        {"SOUR:FREQ:SPUR:STAT 1", "spur 1", "", {}},
        {"FREQ:SPUR?", "", "1\n", {}},
        {"FREQ:SPUR 2", "", "", {-222}},
        {"FREQ:SPUR MAYBE", "", "", {-104}},
        // No output switch: on is accepted and answered, off is refused and changes nothing.
        {"OUTP ON;OUTPUT:STATE 1;OUTP?;OUTP:STAT?", "", "1;1\n", {}},
        {"OUTP OFF", "", "", {-241}},
        {"OUTP 0;POW -7", "", "", {-241}},
        {"OUTP 2", "", "", {-222}},
        // Status, each a fresh query.
        {"STAT:INST?", "status", "1,0,1\n", {}},
        {"STATus:LOCK?", "status", "1,0\n", {}},
        {"stat:lev?", "status", "1\n", {}},
        // Not answered: each query answers all false and says why; one exchange stands
        // for those that follow it.
        {"STAT:INST?;STAT:LOCK?;STAT:LEV?;STAT:QUES:COND?;*TST?", "status", "0,0,0;0,0;0;40;1\n",
         {-240, -240, -240, -240, -240}, Instrument::Silent},
        // Unplugged: each change is kept (and shown) but says it did not go out; the
        // status is not asked for.
        {"FREQ 120 MHZ;*OPC?", "freq 120000000", "1\n", {-240}, Instrument::Unplugged},
        {"POW -5;FREQ UP;FREQ:SPUR OFF;STAT:INST?", "level -5 | freq 3000000 | spur 0", "0,0,0\n",
         {-240, -240, -240}, Instrument::Unplugged},
        // Common commands.
        {"*IDN?", "firmware", "Morvane,Kestrane,3:0," + version + "/1.2\n", {}},
        {"*idn?", "firmware", "Morvane,Kestrane,3:0," + version + "/1.2\n", {}},
        {"*OPC?", "", "1\n", {}},
        {"FREQ 100MHZ;*OPC?", "freq 100000000", "1\n", {}},
        {"*RST;*WAI;*CLS", "", "", {}},
        {"SYST:ERR?", "", "0,\"No error\"\n", {}},
        {"SYSTem:ERRor:NEXT?", "", "0,\"No error\"\n", {}},
        // Several commands: replies joined, the first failure ends the line.
        {"FREQ?;POW?", "", "2000000;0.0\n", {}},
        {"FREQ 300 MHZ;POW -7", "", "", {-222}},
        {"POW -7;FREQ 300 MHZ;POW -8", "level -7", "", {-222}},
        {"FREQ?;FOO;POW?", "", "2000000\n", {-113}},
        {"", "", "", {}},
        {" ; ", "", "", {}},
        // Every error code.
        {"FREQ 1.2.3", "", "", {-102}},
        {"FR#Q 1", "", "", {-102}},
        {"FREQ:", "", "", {-102}},
        {"FREQ 1,", "", "", {-102}},
        {"FREQ \"100", "", "", {-102}},
        {"FREQ\x01", "", "", {-102}},
        {"FREQ\0 1"s, "", "", {-102}},
        {"\xff\xfe\xfd", "", "", {-102}},
        {"FREQ \"100\"", "", "", {-104}},
        {"FREQ ON", "", "", {-104}},
        {"FREQ #H10", "", "", {-104}},
        {"FREQ 1 MHZ, 2 MHZ", "", "", {-108}},
        {"*IDN? 1", "", "", {-108}},
        {"FREQ? 5", "", "", {-108}},
        {"*RST 1", "", "", {-108}},
        {"FREQ", "", "", {-109}},
        {"POW", "", "", {-109}},
        {"FOO 1", "", "", {-113}},
        {"SYST:BEEP", "", "", {-113}},
        {"*RST?", "", "", {-113}},
        {"FREQ:CW:CW 1", "", "", {-113}},
        {"SOURce1:FREQ 1MHZ", "", "", {-113}},
        {"FREQU 1MHZ", "", "", {-113}},
        {"STAT:INST", "", "", {-113}},
        {"FREQ 5 DBM", "", "", {-131}},
        {"FREQ 5 XHZ", "", "", {-131}},
        {"POW 5 HZ", "", "", {-131}},
        {"FREQ:SPUR 1 HZ", "", "", {-131}},
        // Common commands of the status model. A session starts as an instrument just
        // switched on: PON set, every enable 0.
        {"*ESR?", "", "128\n", {}},
        {"*ESR?;*ESR?", "", "128;0\n", {}},
        {"*CLS;*ESR?", "", "0\n", {}},
        {"*OPC;*ESR?", "", "129\n", {}},
        {"*ESE 36;*ESE?", "", "36\n", {}},
        {"*ese 1.5;*ese?", "", "2\n", {}},
        {"*ESE 255;*ESE?", "", "255\n", {}},
        {"*ESE 256", "", "", {-222}},
        {"*ESE -1", "", "", {-222}},
        {"*ESE ON", "", "", {-104}},
        {"*ESE 4 HZ", "", "", {-131}},
        {"*ESE", "", "", {-109}},
        {"*SRE 255;*SRE?", "", "191\n", {}},
        {"*SRE 300", "", "", {-222}},
        {"*STB?", "", "0\n", {}},
        {"*ESE 128;*STB?", "", "32\n", {}},
        {"*ESE 128;*SRE 32;*STB?", "", "96\n", {}},
        {"FREQ?;*STB?", "", "2000000;16\n", {}},
        {"*STB 1", "", "", {-113}},
        {"*TST?", "status", "0\n", {}},
        {"*OPT?", "", "0\n", {}},
        {"SYST:VERS?", "", "1999.0\n", {}},
        {"SYSTem:VERSion?", "", "1999.0\n", {}},
        // SCPI status registers; the questionable condition is a fresh status query (the
        // fake's PLL 1 is unlocked).
        {"STAT:QUES:COND?", "status", "32\n", {}},
        {"STATus:QUEStionable:CONDition?", "status", "32\n", {}},
        {"STAT:OPER:COND?", "", "0\n", {}},
        {"STAT:QUES?;STAT:QUES:EVEN?;STAT:OPER?", "", "0;0;0\n", {}},
        {"STAT:QUES:ENAB 65535;ENAB?", "", "32767\n", {}},
        {"STAT:QUES:ENAB 65536", "", "", {-222}},
        {"STAT:OPER:ENAB -1", "", "", {-222}},
        {"STAT:OPER:ENAB 1e9", "", "", {-222}},
        {"STAT:OPER:ENAB \"8\"", "", "", {-104}},
        {"STAT:QUES:PTR?;NTR?", "", "32767;0\n", {}},
        {"STAT:OPER:PTR 8;NTR 40;PTR?;NTR?", "", "8;40\n", {}},
        {"STAT:QUES:ENAB 5;:STAT:PRES;:STAT:QUES:ENAB?", "", "0\n", {}},
        {"STAT:OPER:NTR 8;:STAT:PRES;:STAT:OPER:PTR?;NTR?", "", "32767;0\n", {}},
        {"STAT:PRES 1", "", "", {-108}},
        {"STAT:QUES:COND", "", "", {-113}},
        // Lockout of the window's controls.
        {"SYST:RWL", "lockout 1", "", {}},
        {"SYST:RWL;SYST:RWL", "lockout 1", "", {}},
        {"SYST:RWL;SYST:LOC", "lockout 1 | lockout 0", "", {}},
        {"SYST:LOC", "", "", {}},
        {"SYSTem:REMote", "", "", {}},
        {"SYST:RWL 1", "", "", {-108}},
    };
    // Each row runs on its own Session, so errors, status registers, the step size and the
    // target's state start from defaults every time.
    for (const Row& row : rows) {
        SCOPED_TRACE("line: " + row.line);
        Session s;
        s.target.answering = row.instrument == Instrument::Answering;
        s.target.connected = row.instrument != Instrument::Unplugged;
        // Run fills s.reply, so the error check has to come before the reply check.
        EXPECT_EQ(s.Run(row.line), row.errors);
        EXPECT_EQ(Joined(s.target.calls), row.calls);
        EXPECT_EQ(s.reply, row.reply);
    }
}

TEST(Scpi, ErrorsRaiseTheirEventBitsAndTheStatusByteSumsUp) {
    struct Row {
        // *CLS clears the power-on bit, so only the line's own error bits show in *ESR?.
        const char* line;  // run after *CLS
        int eventStatus;   // *ESR? afterwards
        // With *ESE 60, any error bit sets summary bit 32. Bit 4 shows a non-empty error queue,
        // for example "FOO" gives 32 | 4 = 36.
        int statusByte;    // *STB? before *ESR?, with *ESE 60 (the four error bits)
    };
    const Row rows[] = {
        {"FREQ 2 MHZ", 0, 0},
        {"FOO", 32, 32 | 4},         // -113 command error
        {"FREQ 1 GHZ", 16, 32 | 4},  // -222 execution error
        {"FREQ 1 MHZ,2", 32, 32 | 4},
        {"*ESE 999", 16, 32 | 4},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.line);
        Session s;
        s.Run("*CLS;*ESE 60");
        // Called directly rather than through Run, so the queued error stays and keeps the queue
        // bit 4 set for the *STB? that follows.
        s.session.Execute_Line(row.line);
        // *STB? is read before *ESR? because reading the event register clears it, and with it the
        // 32 summary.
        EXPECT_EQ(s.session.Execute_Line("*STB?"), std::to_string(row.statusByte) + "\n");
        EXPECT_EQ(s.session.Execute_Line("*ESR?"), std::to_string(row.eventStatus) + "\n");
    }

    struct Code {
        int code;
        int bit;
    };
    // Codes map by range: -100 to -199 give 32, -200 to -299 give 16, -300 to -399 give 8, and
    // -400 to -499 give 4. Codes outside these ranges (0, -500, -99) set no bit.
    for (const Code& code : {Code{-100, 32}, Code{-199, 32}, Code{-200, 16}, Code{-240, 16}, Code{-350, 8},
                             Code{-410, 4}, Code{-499, 4}, Code{0, 0}, Code{-500, 0}, Code{-99, 0}})
        EXPECT_EQ(scpi::SessionStatus::Error_Event_Bit(code.code), code.bit) << code.code;

    // A full queue marks its overflow as a device-dependent error too.
    Session s;
    s.Run("*CLS");
    // The first sixteen fill the queue and the seventeenth turns the newest entry into -350. The
    // register then holds 32 (command error) and 8 (device-dependent), which gives 40.
    for (int i = 0; i < 17; ++i) s.session.Execute_Line("FOO");
    EXPECT_EQ(s.session.Execute_Line("*ESR?"), "40\n");
}

TEST(Scpi, ConditionEdgesLatchThroughTheTransitionFilters) {
    using Reg = InstrumentConditions::Register;
    // One change of the shared conditions: which register, which bits, and whether they turn on or
    // off.
    struct Step {
        Reg which;
        std::uint16_t mask;
        bool on;
    };
    struct Row {
        const char* what;
        const char* setup;  // sent first
        std::vector<Step> steps;
        const char* queries;  // answered afterwards
        const char* reply;
    };
    const Reg Q = Reg::Questionable;
    const Reg O = Reg::Operation;
    // By default the positive filter passes every bit and the negative filter none, so only rising
    // edges latch. With PTR 0 and NTR 32, the pulse's falling edge latches 32 while the condition
    // already reads 0 again.
    const Row rows[] = {
        {"rising edge latches", "", {{O, 8, true}}, "STAT:OPER?;STAT:OPER?;STAT:OPER:COND?", "8;0;8\n"},
        {"falling edge does not by default", "", {{O, 8, true}, {O, 8, false}}, "STAT:OPER?", "8\n"},
        {"a pulse between reads is kept", "STAT:OPER:PTR 0;NTR 32", {{O, 32, true}, {O, 32, false}},
         "STAT:OPER?;STAT:OPER:COND?", "32;0\n"},
        {"filtered out", "STAT:OPER:PTR 8", {{O, 32, true}}, "STAT:OPER?;STAT:OPER:COND?", "0;32\n"},
        {"both edges", "STAT:QUES:PTR 32;NTR 32", {{Q, 32, true}, {Q, 32, false}}, "STAT:QUES?", "32\n"},
        {"no change, no edge", "", {{O, 8, false}}, "STAT:OPER?", "0\n"},
        {"registers apart", "", {{Q, 8, true}}, "STAT:OPER?;STAT:QUES?", "0;8\n"},
        {"summaries need their enables", "", {{Q, 8, true}, {O, 32, true}}, "*STB?", "0\n"},
        {"questionable summary", "STAT:QUES:ENAB 8", {{Q, 8, true}}, "*STB?", "8\n"},
        {"operation summary", "STAT:OPER:ENAB 32", {{O, 32, true}}, "*STB?", "128\n"},
        {"service request", "STAT:OPER:ENAB 32;*SRE 128", {{O, 32, true}}, "*STB?", "192\n"},
        {"read event clears the summary", "STAT:OPER:ENAB 32", {{O, 32, true}}, "STAT:OPER?;*STB?", "32;16\n"},
        {"*CLS clears events, keeps enables", "STAT:OPER:ENAB 32", {{O, 32, true}},
         "*CLS;STAT:OPER?;STAT:OPER:ENAB?", "0;32\n"},
        {"STAT:PRES keeps events", "", {{O, 8, true}}, "STAT:PRES;STAT:OPER?", "8\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Session s;
        // The setup line must queue no error, and an empty setup line queues none.
        EXPECT_EQ(s.Run(row.setup), std::vector<int>{});
        // Conditions are set on the fake directly, standing for what the instrument reports.
        for (const Step& step : row.steps) s.target.conditions.Set(step.which, step.mask, step.on);
        // Reading STAT:OPER? clears that event, so a later *STB? in the same line drops the 128
        // summary. The 16 left over comes from the reply still pending in that line.
        EXPECT_EQ(s.session.Execute_Line(row.queries), row.reply);
    }
}

TEST(Scpi, SessionsShareConditionsButNotEventsEnablesOrLockout) {
    FakeTuningTarget target;
    scpi::ScpiCommands commands{target};
    // Held on the heap so it can be destroyed mid-test, the way a client leaving ends its session.
    auto first = std::make_unique<scpi::ScpiSession>(commands);
    scpi::ScpiSession second(commands);
    // *CLS clears only the first session's power-on bit, and its enables stay its own.
    first->Execute_Line("*CLS;STAT:OPER:ENAB 8;*ESE 1");
    target.conditions.Set(InstrumentConditions::Register::Operation, 8, true);
    // The second session sees the shared condition 8, but its own enables are 0 and its own
    // power-on bit 128 is still set.
    EXPECT_EQ(second.Execute_Line("STAT:OPER:COND?;STAT:OPER:ENAB?;*ESE?;*ESR?"), "8;0;0;128\n");
    EXPECT_EQ(first->Execute_Line("STAT:OPER:COND?;STAT:OPER?"), "8;8\n");
    // Each session latched the same edge for itself, so the first session's read left the second's
    // event in place.
    EXPECT_EQ(second.Execute_Line("STAT:OPER?"), "8\n");  // its own latch of the same edge

    // The window stays locked until the last holder lets go, by SYST:LOC or by leaving.
    first->Execute_Line("SYST:RWL");
    // A second holder adds a hold without sending another lockout call.
    second.Execute_Line("SYST:RWL");
    // This drops only the second session's hold; the first still holds, so no "lockout 0" goes
    // out.
    second.Execute_Line("SYST:LOC");
    EXPECT_EQ(Joined(target.calls), "lockout 1");
    // Destroying the last holder releases its hold, and only then does "lockout 0" reach the
    // target.
    first.reset();
    EXPECT_EQ(Joined(target.calls), "lockout 1 | lockout 0");
    // The change must not reach a listener of the destroyed session.
    target.conditions.Set(InstrumentConditions::Register::Operation, 8, false);  // no listener left dangling
}

TEST(Scpi, TheSelfTestFailsWhenTheInstrumentDoesNotAnswer) {
    Session s;
    s.target.answering = false;
    // An empty status leaves the fake nothing to report, along with not answering.
    s.target.status = {};
    // Both queries queue -240, yet only one status exchange happens; the failure stands for the
    // query after it.
    EXPECT_EQ(s.Run("*TST?;STAT:QUES:COND?"), (std::vector<int>{-240, -240}));
    // *TST? answers 1 for a failed self-test, and the questionable condition reads 40 when the
    // instrument is not answering.
    EXPECT_EQ(s.reply, "1;40\n");
    EXPECT_EQ(Joined(s.target.calls), "status");
}

// A script that switches the output off learns, in the error's own words, that it is not.
TEST(Scpi, OutputOffIsRefusedAsHardwareMissing) {
    FakeTuningTarget target;
    scpi::ScpiCommands commands{target};
    scpi::ScpiSession session(commands);
    // The first failure ends the line, so OUTP? never runs and the reply is empty.
    EXPECT_EQ(session.Execute_Line("OUTP OFF;OUTP?"), "");
    // The refusal is queued as -241, and the output still reads as on.
    EXPECT_EQ(session.Execute_Line("SYST:ERR?;OUTP?"), "-241,\"Hardware missing\";1\n");
}

// The instrument's failure to answer stands for a second, for every session, so that no
// script stacks up waits; an answer meanwhile (the window's poll) ends it at once.
TEST(Scpi, AFailedStatusStandsForASecondUnlessTheInstrumentAnswersMeanwhile) {
    FakeTuningTarget target;
    target.answering = false;
    FakeClock clock;
    // The clock lets the commands time how long a failed status query is held.
    scpi::ScpiCommands commands{target, &clock};
    scpi::ScpiSession first(commands), second(commands);
    EXPECT_EQ(first.Execute_Line("STAT:INST?"), "0,0,0\n");
    EXPECT_EQ(first.Execute_Line("SYST:ERR?"), "-240,\"Hardware error;instrument not answering\"\n");
    // At 0.9 s the failure still stands. The second session gets it, with its own -240, and no new
    // status call is made.
    clock.Advance(0.9);
    EXPECT_EQ(second.Execute_Line("STAT:LEV?;SYST:ERR?"), "0;-240,\"Hardware error;instrument not answering\"\n");
    EXPECT_EQ(Joined(target.calls), "status");
    // At a full second the held failure expires, so the next query asks the instrument again.
    clock.Advance(0.1);
    EXPECT_EQ(second.Execute_Line("STAT:LEV?"), "0\n");
    EXPECT_EQ(Joined(target.calls), "status | status") << "a second later it asks again";

    // An answer recorded by the window's poll ends the held failure at once, before the second is
    // up.
    target.conditions.Record_Status(true, true, true, true);  // the poll got an answer
    target.answering = true;
    EXPECT_EQ(first.Execute_Line("STAT:INST?"), "1,0,1\n");
    // The query still asks afresh rather than reusing the recorded answer, and it succeeds with no
    // error queued.
    EXPECT_EQ(Joined(target.calls), "status | status | status");
    EXPECT_EQ(first.Execute_Line("SYST:ERR?"), "0,\"No error\"\n");
}

TEST(Scpi, AnUnansweredFirmwareVersionIsShownAsQuestionMarks) {
    Session s;
    // With no firmware text, *IDN? still answers with no error, showing question marks after the
    // slash.
    s.target.firmware.reset();
    EXPECT_EQ(s.Run("*IDN?"), std::vector<int>{});
    EXPECT_NE(s.reply.find("/???\n"), std::string::npos) << s.reply;
}

TEST(Scpi, TheErrorQueueHoldsSixteenAndMarksTheOverflow) {
    Session s;
    // Fifteen -113 errors fill all but one of the sixteen slots.
    for (int i = 0; i < 15; ++i) s.session.Execute_Line("FOO");
    s.session.Execute_Line("FREQ 1 GHZ");   // the 16th: kept
    // With the queue full, the newest entry is replaced by -350 and this -222 is not kept.
    s.session.Execute_Line("POW 99");       // the 17th: the newest becomes -350
    // Once the overflow mark is in place, further errors are dropped entirely.
    s.session.Execute_Line("FREQ 1,2");     // the 18th: lost
    ASSERT_EQ(s.session.Errors().Size(), 16u);
    // The fifteen -113 entries come out first, then the overflow mark, and after that the queue
    // reads as empty.
    for (int i = 0; i < 15; ++i) EXPECT_EQ(s.session.Execute_Line("SYST:ERR?"), "-113,\"Undefined header\"\n") << i;
    EXPECT_EQ(s.session.Execute_Line("SYST:ERR?"), "-350,\"Queue overflow\"\n");
    EXPECT_EQ(s.session.Execute_Line("SYST:ERR?"), "0,\"No error\"\n");

    s.session.Execute_Line("FREQ 1 GHZ");
    // An overlong line queues one error of its own, next to the -222.
    s.session.Line_Too_Long();
    EXPECT_EQ(s.session.Errors().Size(), 2u);
    // *CLS empties the error queue.
    s.session.Execute_Line("*CLS");
    EXPECT_EQ(s.session.Execute_Line("SYST:ERR?"), "0,\"No error\"\n");
}

TEST(Scpi, LinesAreCutAtLineFeedsAndOverlongLinesAreDroppedAsTheyCome) {
    struct Row {
        const char* what;
        std::vector<std::string> chunks;
        std::vector<std::string> lines;  // "<too long>" for a dropped line
        std::size_t partial;             // bytes held afterwards
    };
    // Exactly kMaxLineBytes long, the longest line the splitter still delivers.
    const std::string limit(LineSplitter::kMaxLineBytes, 'x');
    // In "pieces", the bytes "POW" wait for their line feed, so 3 bytes are held. A line feed
    // strips one preceding CR only, so "A\r\r\n" yields "A\r". Bytes past the limit are dropped as
    // they arrive, so three limits with no line feed hold nothing. A later line feed yields one
    // too-long marker, and the line after it comes through intact.
    const Row rows[] = {
        {"LF and CR LF", {"*IDN?\nFREQ?\r\n"}, {"*IDN?", "FREQ?"}, 0},
        {"pieces", {"FR", "EQ 1", "00 MHZ\r", "\nPOW"}, {"FREQ 100 MHZ"}, 3},
        {"only the last CR goes", {"A\r\r\n\r\n"}, {"A\r", ""}, 0},
        {"at the limit", {limit + "\r\n"}, {limit}, 0},
        {"one over", {limit + "y\n", "*IDN?\n"}, {"<too long>", "*IDN?"}, 0},
        {"one over with CR LF", {limit + "y\r\n"}, {"<too long>"}, 0},
        {"long without an end", {limit, limit, limit}, {}, 0},
        {"long, then its end", {limit, limit, "\nOK\n"}, {"<too long>", "OK"}, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        LineSplitter splitter;
        // All chunks are appended before any line is taken, so lines that span chunks are joined
        // first.
        for (const std::string& chunk : row.chunks) splitter.Append(chunk);
        std::vector<std::string> lines;
        while (auto line = splitter.Next()) lines.push_back(line->tooLong ? "<too long>" : line->text);
        EXPECT_EQ(lines, row.lines);
        // Partial_Bytes counts only the bytes of an unfinished line still held.
        EXPECT_EQ(splitter.Partial_Bytes(), row.partial);
    }
}

}  // namespace
}  // namespace kestrane::test
