// SPDX-License-Identifier: GPL-3.0-or-later
// The generator's SCPI commands over the real control core on a fake line: sweep and
// list settings, offsets, the limit and level units, presets, and sweeps that run, with
// *OPC? and *WAI waiting for a single sweep's end and bus triggers advancing it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "control/Generator.h"
#include "control/SweepRunner.h"
#include "control/Tuner.h"
#include "remote/ScpiCommands.h"
#include "remote/TunerTarget.h"
#include "tests/fakes/FakeSweepTimer.h"
#include "tests/fakes/ProgramGraph.h"

namespace kestrane::test {
namespace {

using Bytes = FakeSerialPort::Bytes;

// The program's stack from the line to two SCPI sessions, the instrument answering every
// status query with `status` (bit 0 PLL 0, bit 1 PLL 1, bit 2 levelled... as the fake
// instrument's second byte reads).
struct Rig : FakePlatform, ProgramGraph {
    Rig() : ProgramGraph(port, clock, dialogs) {
        link.Open_Port(1, kLineSettings);
        port.responder = [this](int, const Bytes& packet) -> std::optional<Bytes> {
            if (packet[1] == 'S') return Bytes{0x53, status, 1};
            return std::nullopt;
        };
        tuner.Set_Change_Observer([this] { runner.Change_Coming(); });
    }
    // Runs a line and gives its reply, then the error codes it queued (with their texts).
    std::string Run(scpi::ScpiSession& on, const std::string& line) {
        std::string reply = on.Execute_Line(line);
        while (on.Errors().Size() > 0) errors.push_back(on.Errors().Pop());
        return reply;
    }
    std::string Run(const std::string& line) { return Run(session, line); }
    void RunOut() {
        for (int limit = 100'000; runner.Running() && timer.Pending() && limit > 0; --limit) timer.Fire();
    }
    std::vector<std::string> Sent() {
        std::vector<std::string> texts;
        for (const Bytes& packet : port.packets) texts.push_back(FakeSerialPort::Hex(packet));
        return texts;
    }

    FakeSweepTimer timer{clock};
    SweepRunner runner{tuner, clock, timer, 19200};
    generator::GeneratorSettings stored;
    Generator generator{tuner, runner, stored};
    TunerTarget target{tuner, &generator};
    scpi::ScpiCommands commands{target, &clock, &generator};
    scpi::ScpiSession session{commands};
    scpi::ScpiSession other{commands};
    std::uint8_t status = 3;
    std::vector<std::string> errors;
};

TEST(ScpiGenerator, SettingsCommandsAndTheirQueries) {
    struct Row {
        std::string lines;  // run one after another, separated by '|'
        std::string reply;  // of the last line
        std::vector<std::string> errors;
    };
    const Row rows[] = {
        // Sweep ends: start/stop and centre/span, short and long forms, any case.
        {"FREQ:STAR 100 MHZ;STOP 200MHZ;:FREQ:STAR?;STOP?;CENT?;SPAN?", "100000000;200000000;150000000;100000000\n", {}},
        {"source:frequency:center 150mhz;span 10 MHZ|FREQ:STAR?;STOP?", "145000000;155000000\n", {}},
        {"FREQ:STAR 260 MHZ", "", {"-222,\"Data out of range\""}},
        {"FREQ:SPAN MAX;:FREQ:SPAN?", "249000000\n", {}},
        {"POW:STAR -10;STOP 5 DBM;:POW:STAR?;STOP?", "-10.0;5.0\n", {}},
        {"SWE:POIN 11;DWEL 5 MS;SPAC LOG;DIR DOWN;SHAP TRI|SWE:POIN?;DWEL?;SPAC?;DIR?;SHAP?", "11;0.005;LOG;DOWN;TRI\n", {}},
        {"SOURce:SWEep:POINts 1", "", {"-222,\"Data out of range\""}},
        {"SWE:DWEL 2 KHZ", "", {"-131,\"Invalid suffix\""}},
        {"SWE:SHAP SINE", "", {"-224,\"Illegal parameter value\""}},
        {"FREQ:STAR 100MHZ;STOP 101MHZ|SWE:STEP:LIN 250 KHZ|SWE:STEP?;POIN?", "250000;5\n", {}},
        {"swe:step:log 2.5;:SWE:STEP:LOG?", "2.5\n", {}},
        // Modes.
        {"FREQ:MODE SWE;:POW:MODE LIST;:FREQ:MODE?;:POW:MODE?", "SWE;LIST\n", {}},
        {"FREQ:MODE FIX;:FREQ:MODE?;:POW:MODE?", "CW;FIX\n", {}},
        {"POW:MODE CW", "", {"-224,\"Illegal parameter value\""}},
        // Level units: a suffix, or the unit of UNIT:POWer; answers in that unit.
        {"POW 97 DBUV;:POW?", "-10.0\n", {}},
        {"POW 100 MV;:POW?", "-7.0\n", {}},
        {"UNIT:POW DBUV;:POW 97;:POW?;:UNIT:POW?", "97.0;DBUV\n", {}},
        {"UNIT:POW V;:POW 0.1|UNIT:POW DBM;:POW?", "-7.0\n", {}},
        {"POW 10 UV", "", {"-222,\"Data out of range\""}},
        {"UNIT:POW V;:POW -1", "", {"-222,\"Data out of range\""}},
        {"POW 3 DBW", "", {"-131,\"Invalid suffix\""}},
        // Offsets, multiplier and the limit: values at the device.
        {"FREQ:MULT 2;OFFS 10 MHZ;:FREQ 210 MHZ;:FREQ?;:FREQ:MULT?;OFFS?", "210000000;2;10000000\n", {}},
        {"FREQ:MULT 2|FREQ 505 MHZ", "", {"-222,\"Data out of range\""}},
        {"POW:OFFS -3;:POW -10;:POW?;:POW:OFFS?", "-10.0;-3.0\n", {}},
        {"POW:LIM 5;:POW 5.1", "", {"-222,\"Data out of range\""}},
        {"POW:LIM:AMPL 5;:POW:LIM?;:POW:LIM MAX;:POW:LIM?", "5.0;17.0\n", {}},
        {"FREQ:MULT 0", "", {"-222,\"Data out of range\""}},
        // The channel step is FREQ:STEP.
        {"FREQ:STEP 12.5 KHZ;:FREQ 100 MHZ;:FREQ UP;:FREQ?", "100012500\n", {}},
        // Presets 0..9.
        {"FREQ 7 MHZ;*SAV 3;:FREQ 50 MHZ;*RCL 3;:FREQ?", "7000000\n", {}},
        {"*RCL 4", "", {"-221,\"Settings conflict;preset 4 is empty\""}},
        {"*SAV 10", "", {"-222,\"Data out of range\""}},
        // The list, column by column; one value goes to every row.
        {"LIST:FREQ 100MHZ,110MHZ,120MHZ;POW -10,-5,0;DWEL 0.01|LIST:FREQ?;POW?;DWEL?;FREQ:POIN?",
         "100000000,110000000,120000000;-10.0,-5.0,0.0;0.01,0.01,0.01;3\n", {}},
        {"LIST:FREQ 100MHZ,300MHZ", "", {"-222,\"Data out of range;row 2: frequency 300000000 Hz lies outside 1000000 to 250000000 Hz\""}},
        // NaN and infinity nowhere.
        {"FREQ:STAR 1e400", "", {"-222,\"Data out of range\""}},
        {"SWE:DWEL 1e400", "", {"-222,\"Data out of range\""}},
        {"POW 1e400 MV", "", {"-222,\"Data out of range\""}},
        {"POW:OFFS -1e400", "", {"-222,\"Data out of range\""}},
        {"FREQ:MULT 1e999", "", {"-222,\"Data out of range\""}},
        {"LIST:DWEL 1e400", "", {"-222,\"Data out of range\""}},
        {"SWE:STEP:LOG 1e400", "", {"-222,\"Data out of range\""}},
        {"FREQ:STAR NAN", "", {"-104,\"Data type error\""}},
        // Nothing to sweep.
        {"INIT", "", {"-221,\"Settings conflict;FREQ:MODE and POW:MODE are both fixed\""}},
        {"FREQ:MODE SWE;:FREQ:STAR 2MHZ;STOP 1MHZ;:INIT:IMM", "",
         {"-221,\"Settings conflict;the start lies above the stop\""}},
        {"SWE:LOCK:FAIL?", "NONE\n", {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.lines);
        Rig rig;
        std::string reply;
        std::size_t from = 0;
        for (;;) {
            const std::size_t bar = row.lines.find('|', from);
            reply = rig.Run(row.lines.substr(from, bar - from));
            if (bar == std::string::npos) break;
            from = bar + 1;
        }
        EXPECT_EQ(reply, row.reply);
        EXPECT_EQ(rig.errors, row.errors);
    }
}

TEST(ScpiGenerator, ValuesGoThroughTheCoreAndAreStored) {
    Rig rig;
    rig.Run("FREQ:MULT 2;OFFS 10 MHZ;:POW:OFFS -3;:POW:LIM 5;:FREQ 210 MHZ;:POW -10;:FREQ:STEP 12.5KHZ");
    EXPECT_TRUE(rig.errors.empty());
    EXPECT_EQ(rig.settings.Get_Frequency(), 100'000'000) << "the generator's own frequency on the line";
    EXPECT_FLOAT_EQ(rig.settings.Get_Level(), -7.0f);
    EXPECT_EQ(rig.stored.offsets.level_limit_tenths, 50);
    EXPECT_EQ(rig.stored.channel_step_hz, 12'500);
    EXPECT_EQ(rig.tuner.Channel_Step_Hz(), 12'500);
    // A level above the limit sends nothing.
    rig.port.packets.clear();
    rig.Run("POW 6");
    EXPECT_TRUE(rig.port.packets.empty());
}

TEST(ScpiGenerator, OpcAndWaiWaitForASingleSweepAndTheConditionsShowIt) {
    Rig rig;
    rig.Run("FREQ:MODE SWE;:FREQ:STAR 1MHZ;STOP 3MHZ;:SWE:POIN 3;DWEL 20 MS");
    EXPECT_EQ(rig.Run("INIT;*OPC?;:FREQ?"), "");
    EXPECT_TRUE(rig.session.Waiting());
    EXPECT_EQ(rig.Run(rig.other, "STAT:OPER:COND?"), "8\n") << "sweeping";
    bool ready = false;
    rig.session.When_Ready([&] { ready = true; });
    EXPECT_FALSE(ready);
    rig.RunOut();
    EXPECT_TRUE(ready) << "told when the sweep ends, not polled";
    EXPECT_EQ(rig.session.Continue_Line(), "1;3000000\n");
    EXPECT_FALSE(rig.session.Waiting());
    EXPECT_EQ(rig.Run(rig.other, "STAT:OPER:COND?"), "0\n");

    // *OPC sets its bit when the sweep ends; the line goes on at once.
    EXPECT_EQ(rig.Run("*ESR?;:INIT;*OPC;*ESR?"), "128;0\n");
    rig.RunOut();
    EXPECT_EQ(rig.Run("*ESR?"), "1\n");

    // *WAI holds the rest of the line the same way.
    EXPECT_EQ(rig.Run("INIT;*WAI;:FREQ?"), "");
    EXPECT_TRUE(rig.session.Waiting());
    rig.RunOut();
    EXPECT_EQ(rig.session.Continue_Line(), "3000000\n");

    // A repeating sweep never completes: *OPC? answers at once, and ABORt ends it.
    EXPECT_EQ(rig.Run("INIT:CONT ON;*OPC?;:INIT:CONT?"), "1;1\n");
    EXPECT_TRUE(rig.runner.Running());
    EXPECT_EQ(rig.Run("INIT"), "");
    EXPECT_EQ(rig.errors, std::vector<std::string>{"-213,\"Init ignored\""});
    rig.Run("ABOR");
    EXPECT_FALSE(rig.runner.Running());
}

TEST(ScpiGenerator, BusTriggersAdvanceTheSweepPointByPoint) {
    Rig rig;
    rig.Run("TRIG:SOUR BUS;:LIST:TRIG:SOUR BUS;:FREQ:MODE LIST");
    rig.Run("LIST:FREQ 10MHZ,20MHZ;POW -5;DWEL 0.02");
    rig.port.packets.clear();
    EXPECT_EQ(rig.Run("INIT;:TRIG:SOUR?;:LIST:TRIG:SOUR?;:STAT:OPER:COND?"), "BUS;BUS;32\n") << "waiting for a trigger";
    EXPECT_TRUE(rig.port.packets.empty());
    rig.Run("*TRG");  // starts the sweep; its first point waits for a trigger of its own
    EXPECT_TRUE(rig.port.packets.empty());
    rig.Run("TRIG");
    EXPECT_EQ(rig.tuner.Frequency_Hz(), 10'000'000);
    EXPECT_FALSE(rig.timer.Pending()) << "waiting for a trigger needs no timer";
    rig.Run(rig.other, "TRIGger:SEQuence:IMMediate");  // any session may trigger
    EXPECT_EQ(rig.tuner.Frequency_Hz(), 20'000'000);
    rig.RunOut();  // the last point's dwell
    EXPECT_FALSE(rig.runner.Running());
    EXPECT_TRUE(rig.errors.empty());
}

TEST(ScpiGenerator, TheLockCheckListsThePointsThatFailed) {
    Rig rig;
    rig.port.responder = [&rig](int, const Bytes& packet) -> std::optional<Bytes> {
        // PLL 1 unlocked while the frequency is 2 MHz.
        if (packet[1] == 'S') return Bytes{0x53, static_cast<std::uint8_t>(rig.settings.Get_Frequency() == 2'000'000 ? 1 : 3), 1};
        return std::nullopt;
    };
    rig.Run("SWE:LOCK ON;:FREQ:MODE SWE;:FREQ:STAR 1MHZ;STOP 3MHZ;:SWE:POIN 3;:INIT");
    rig.RunOut();
    EXPECT_EQ(rig.Run("SWE:LOCK?;:SWE:LOCK:FAIL?"), "1;2000000\n");
    EXPECT_TRUE(rig.stored.lock_check);
}

}  // namespace
}  // namespace kestrane::test
