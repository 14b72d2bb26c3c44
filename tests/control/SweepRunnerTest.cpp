// SPDX-License-Identifier: GPL-3.0-or-later
// Sweeps through the control core over a fake line and a fake clock: the bytes of each
// point against the same changes made by hand, the dwell from first byte to first byte,
// what ends a sweep, the bus triggers and the operation conditions, the lock check.
#include "control/SweepRunner.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "control/Tuner.h"
#include "instrument/InstrumentConditions.h"
#include "tests/fakes/FakeSweepTimer.h"
#include "tests/fakes/ProgramGraph.h"
#include "tests/fakes/TempFolder.h"

namespace kestrane::test {
namespace {

using generator::ListRow;
using generator::Offsets;
using generator::SweepSettings;
using Bytes = FakeSerialPort::Bytes;
using Operation = InstrumentConditions;

// The program's control stack over a fake line, with the instrument answering every
// status query as locked and levelled unless told otherwise.
struct Rig : FakePlatform, ProgramGraph {
    // The runner is built in the list with the given line speed; timer is declared before runner,
    // so it exists by then.
    explicit Rig(int baud = 19200) : ProgramGraph(port, clock, dialogs), runner(tuner, clock, timer, baud) {
        // The log goes to the temporary folder and is closed in the destructor before the folder
        // goes.
        Open_Log(folder.Path());
        link.Open_Port(1, kLineSettings);
        // Only packets whose second byte is 'S' get a three-byte reply carrying status; every
        // other packet gets none.
        port.responder = [this](int, const Bytes& packet) -> std::optional<Bytes> {
            if (packet[1] == 'S') return Bytes{0x53, status, 1};
            return std::nullopt;
        };
        // The runner hears of each tuner change before it is made; the test of a change not the
        // sweep's own depends on this.
        tuner.Set_Change_Observer([this] { runner.Change_Coming(); });
        // Notes the clock when a packet with 'P' second and 0 third goes out; the dwell test
        // measures the spacing of these times.
        port.onPacket = [this](const Bytes& packet) {
            if (packet[1] == 'P' && packet[2] == 0) firstBytes.push_back(clock.now);
        };
    }
    ~Rig() { log.Close_Log_File(); }

    // Fires the timer until the sweep ends (at most `limit` times).
    void RunOut(int limit = 100'000) {
        while (runner.Running() && timer.Pending() && limit-- > 0) timer.Fire();
    }
    // Hex text makes a mismatch of packet lists print readably.
    std::vector<std::string> Sent() const {
        std::vector<std::string> texts;
        for (const Bytes& packet : port.packets) texts.push_back(FakeSerialPort::Hex(packet));
        return texts;
    }
    // The operation condition register, whose sweeping and waiting bits the tests check.
    std::uint16_t Operation() { return tuner.Conditions().Condition(InstrumentConditions::Register::Operation); }

    TempFolder folder;
    FakeSweepTimer timer{clock};
    SweepRunner runner;
    std::uint8_t status = 3;
    std::vector<double> firstBytes;  // the clock at each point's first packet
};

// A stepped frequency sweep with a 20 ms dwell unless given; callers turn on the level sweep
// themselves.
SweepSettings Steps(std::int64_t start, std::int64_t stop, int points, double dwell = 0.02) {
    SweepSettings s;
    s.start_hz = start;
    s.stop_hz = stop;
    s.points = points;
    s.dwell_s = dwell;
    return s;
}

TEST(SweepRunner, EachPointPutsTheBytesOfTheSameChangeByHand) {
    struct Row {
        const char* what;
        std::function<std::optional<std::string>(SweepRunner&)> start;
        std::function<void(Tuner&)> byHand;
    };
    // A level-only sweep from -10.0 to -8.0 dBm over 3 points: -10.0, -9.0, -8.0, as the hand row
    // applies.
    SweepSettings levels = Steps(0, 0, 3);
    levels.sweep_frequency = false;
    levels.sweep_level = true;
    levels.level_start_tenths = -100;
    levels.level_stop_tenths = -80;
    // Step sizes: (150 - 148) / 2 = 1 MHz and (10 - 0) / 2 = 5 tenths, giving 148 MHz at 0.0, 149
    // at 0.5, 150 at 1.0.
    SweepSettings both = Steps(148'000'000, 150'000'000, 3);  // into the spur band: PLL 1 moves
    both.sweep_level = true;
    both.level_start_tenths = 0;
    both.level_stop_tenths = 10;
    // Through ×2 and -3.0 dB, the device's 200 and 300 MHz are 100 and 150 MHz at the generator,
    // and -10.0 dBm is -7.0 dBm.
    Offsets doubled;
    doubled.frequency_multiplier = 2;
    doubled.level_offset_tenths = -30;
    // Rows of frequency, level in tenths and dwell; the second row changes only the level, the
    // third only the frequency, so each sends only that.
    const std::vector<ListRow> list = {{100'000'000, -50, 0.02}, {100'000'000, -40, 0.02}, {120'000'000, -40, 0.02}};
    const Row rows[] = {
        {"frequency", [](SweepRunner& r) { return r.Start_Steps(Steps(100'000'000, 200'000'000, 3), {}); },
         [](Tuner& t) {
             // Three points evenly from 100 to 200 MHz, 50 MHz apart.
             for (double f : {100e6, 150e6, 200e6}) t.Apply_Frequency(f);
         }},
        {"level", [&](SweepRunner& r) { return r.Start_Steps(levels, {}); },
         [](Tuner& t) {
             for (double l : {-10.0, -9.0, -8.0}) t.Apply_Level(l);
         }},
        {"frequency and level together", [&](SweepRunner& r) { return r.Start_Steps(both, {}); },
         [](Tuner& t) {
             // The comma sequences frequency before level at each point, the order the swept
             // packets must match.
             t.Apply_Frequency(148e6), t.Apply_Level(0.0);
             t.Apply_Frequency(149e6), t.Apply_Level(0.5);
             t.Apply_Frequency(150e6), t.Apply_Level(1.0);
         }},
        {"through a doubler and a 3 dB pad", [&](SweepRunner& r) {
             SweepSettings s = Steps(200'000'000, 300'000'000, 2);
             s.sweep_level = true;
             s.level_start_tenths = -100;
             s.level_stop_tenths = -100;
             return r.Start_Steps(s, doubled);
         },
         [](Tuner& t) {
             t.Apply_Frequency(100e6), t.Apply_Level(-7.0);
             t.Apply_Frequency(150e6), t.Apply_Level(-7.0);
         }},
        {"list: only what changes", [&](SweepRunner& r) { return r.Start_List(list, false, {}); },
         [](Tuner& t) {
             t.Apply_Frequency(100e6), t.Apply_Level(-5.0);
             t.Apply_Level(-4.0);
             t.Apply_Frequency(120e6);
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Two separate rigs, so the hand changes start from the same state the sweep started from.
        Rig swept, byHand;
        ASSERT_EQ(row.start(swept.runner), std::nullopt);
        // The fake timer is fired until the sweep ends, moving the fake clock through each dwell.
        swept.RunOut();
        EXPECT_FALSE(swept.runner.Running());
        row.byHand(byHand.tuner);
        EXPECT_EQ(swept.Sent(), byHand.Sent());
        EXPECT_FALSE(swept.Sent().empty());
    }
}

TEST(SweepRunner, DwellRunsFromFirstByteToFirstByteRaisedToTheLine) {
    struct Row {
        const char* what;
        double dwell_s;
        int baud;
        bool lockCheck;
        double interval_s;
    };
    const Row rows[] = {
        {"20 ms", 0.020, 19200, false, 0.020},
        {"0 ms raised to the line's 11 ms", 0.0, 19200, false, 0.011},
        {"5 ms raised, with the lock check's exchange (5 packets: 18.2 ms)", 0.005, 19200, true, 0.019},
        {"0 ms on a line of unknown speed", 0.0, 0, false, 0.0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Rig rig(row.baud);
        rig.port.replyDelay = 0.004;  // a status reply takes time; the dwell still counts from the first byte
        // The estimate shown before the start is the time the sweep takes.
        SweepRunner::Estimate estimate;
        // The estimate is taken before any start and must send nothing.
        ASSERT_EQ(rig.runner.Estimate_Steps(Steps(1'000'000, 5'000'000, 5, row.dwell_s), {}, row.lockCheck, estimate),
                  std::nullopt);
        EXPECT_EQ(estimate.steps, 5);
        // Five intervals, e.g. 5 × 0.020 = 0.100 s in the first row and 5 × 0.011 = 0.055 s in the
        // second.
        EXPECT_NEAR(estimate.time_s, 5 * row.interval_s, 1e-12);
        // Raised only when the asked dwell is below the interval: 0.0 < 0.011 is raised, while 0.0
        // on a line of unknown speed is not.
        EXPECT_EQ(estimate.dwellRaised, row.dwell_s < row.interval_s);
        if (estimate.dwellRaised) {
            EXPECT_NEAR(estimate.shortestDwell_s, row.interval_s, 1e-12);
        }
        EXPECT_TRUE(rig.port.packets.empty());
        // The lock check is set on the runner for the real start; the estimate took it as an
        // argument.
        rig.runner.Set_Lock_Check(row.lockCheck);
        ASSERT_EQ(rig.runner.Start_Steps(Steps(1'000'000, 5'000'000, 5, row.dwell_s), {}), std::nullopt);
        // After the start four of the five intervals remain, e.g. 4 × 0.020 = 0.080 s.
        EXPECT_NEAR(rig.runner.Time_Left_s(), 4 * row.interval_s, 1e-12);
        rig.RunOut();
        // One first packet per point, each pair spaced by the row's interval.
        ASSERT_EQ(rig.firstBytes.size(), 5u);
        for (std::size_t i = 1; i < rig.firstBytes.size(); ++i)
            EXPECT_NEAR(rig.firstBytes[i] - rig.firstBytes[i - 1], row.interval_s, 1e-9) << i;
    }
}

TEST(SweepRunner, AChangeNotItsOwnEndsTheSweepFirst) {
    Rig rig;
    bool ended = false;
    // Registered while nothing runs.
    rig.runner.When_Ended([&] { ended = true; });
    EXPECT_TRUE(ended) << "nothing runs: at once";
    ended = false;
    SweepSettings s = Steps(1'000'000, 5'000'000, 5);
    // A continuous sweep never ends by itself, so only the hand's change can end it here.
    s.continuous = true;
    ASSERT_EQ(rig.runner.Start_Steps(s, {}), std::nullopt);
    // Registered again for the running sweep, with ended reset above.
    rig.runner.When_Ended([&] { ended = true; });
    EXPECT_EQ(rig.Operation() & Operation::kSweepingBit, Operation::kSweepingBit);
    // One point goes out before the hand's change.
    rig.timer.Fire();
    const std::size_t before = rig.port.packets.size();
    rig.tuner.Apply_Frequency(123'456'789);  // by hand, or from a remote FREQ
    EXPECT_FALSE(rig.runner.Running());
    EXPECT_TRUE(ended);
    EXPECT_EQ(rig.Operation(), 0);
    EXPECT_FALSE(rig.timer.Pending());
    EXPECT_EQ(rig.port.packets.size(), before + 3) << "the hand's P, N, L and nothing of the sweep after it";
    // The settings hold the hand's frequency, not a sweep point's.
    EXPECT_EQ(rig.settings.Get_Frequency(), 123'456'789);
}

// A display procedure processes the window's pending events: a step by hand among them
// ends the sweep too, and the sweep's level for that point is not sent after it.
TEST(SweepRunner, AChangeFromTheEventsOfAPointEndsTheSweep) {
    // A view that, on its first frequency shown, applies a level as a hand step processed during a
    // point's display would; later calls do nothing.
    struct HandDuringDisplay final : TunerView {
        Tuner* tuner = nullptr;
        bool stepped = false;
        void Show_Frequency(std::int64_t) override {
            if (!stepped) {
                stepped = true;
                tuner->Apply_Level(-3.0);
            }
        }
        void Show_Level(float) override {}
        void Show_Connection(bool, std::int16_t, std::int16_t) override {}
        void Show_Spur_Avoidance(bool) override {}
        void Show_Remote_Lockout(bool) override {}
    } view;
    Rig rig;
    view.tuner = &rig.tuner;
    rig.tuner.Set_View(&view);
    // A constant level of -10.0 dBm, so if the sweep's level were sent after the hand's, the
    // settings would hold -10.0.
    SweepSettings s = Steps(1'000'000, 3'000'000, 3);
    s.sweep_level = true;
    s.level_start_tenths = -100;
    s.level_stop_tenths = -100;
    // The start is accepted, yet the step made during its first point has already ended the sweep
    // with no timer left pending.
    ASSERT_EQ(rig.runner.Start_Steps(s, {}), std::nullopt);
    EXPECT_FALSE(rig.runner.Running());
    EXPECT_FALSE(rig.timer.Pending());
    EXPECT_EQ(rig.settings.Get_Level(), -3.0f) << "the hand's level stays";
}

// The poll's tick can come from the events a point's display procedure processes: it
// exchanges nothing there and gives the last tick's result; between points it polls.
TEST(SweepRunner, TheStatusPollRunsBetweenPointsNeverInsideOne) {
    // A view that polls status from inside each point's frequency display and keeps each result.
    struct PollDuringDisplay final : TunerView {
        Tuner* tuner = nullptr;
        std::vector<InstrumentStatus> polled;
        void Show_Frequency(std::int64_t) override { polled.push_back(tuner->Poll_Status()); }
        void Show_Level(float) override {}
        void Show_Connection(bool, std::int16_t, std::int16_t) override {}
        void Show_Spur_Avoidance(bool) override {}
        void Show_Remote_Lockout(bool) override {}
    } view;
    Rig rig;
    view.tuner = &rig.tuner;
    // Polled before the sweep, with no view set: the fake answers locked and levelled, the result
    // later polls inside points must give back.
    const InstrumentStatus between = rig.tuner.Poll_Status();
    ASSERT_TRUE(between.pll0Locked && between.pll1Locked);
    // The view is set after that poll so its list holds only polls made inside points.
    rig.tuner.Set_View(&view);
    rig.port.packets.clear();
    ASSERT_EQ(rig.runner.Start_Steps(Steps(1'000'000, 3'000'000, 2), {}), std::nullopt);
    rig.RunOut();
    ASSERT_EQ(view.polled.size(), 2u);
    // Both inside polls give the result of the poll before the sweep.
    for (const InstrumentStatus& s : view.polled) EXPECT_TRUE(s.pll0Locked && s.pll1Locked && s.leveled);
    for (const Bytes& packet : rig.port.packets) EXPECT_NE(packet[1], 'S') << "no status exchange inside a point";
    // After the sweep a poll exchanges again, with exactly one packet sent.
    rig.port.packets.clear();
    (void)rig.tuner.Poll_Status();
    ASSERT_EQ(rig.port.packets.size(), 1u);
    EXPECT_EQ(rig.port.packets.front()[1], 'S');
}

TEST(SweepRunner, BusTriggersWaitWithoutTimers) {
    Rig rig;
    rig.runner.Set_Sweep_Trigger(SweepRunner::TriggerSource::Bus);
    rig.runner.Set_Point_Trigger(SweepRunner::TriggerSource::Bus);
    ASSERT_EQ(rig.runner.Start_Steps(Steps(1'000'000, 3'000'000, 3), {}), std::nullopt);
    // Armed: only the waiting bit is set, nothing is sent and no timer runs.
    EXPECT_EQ(rig.Operation(), Operation::kWaitingForTriggerBit) << "armed, not yet sweeping";
    EXPECT_TRUE(rig.port.packets.empty());
    EXPECT_FALSE(rig.timer.Pending());
    rig.runner.Trigger();  // starts the sweep; its first point waits for a trigger of its own
    EXPECT_EQ(rig.Operation(), Operation::kSweepingBit | Operation::kWaitingForTriggerBit);
    EXPECT_TRUE(rig.port.packets.empty());
    // Each trigger sends one point, whose frequency the settings then hold.
    for (std::int32_t f : {1'000'000, 2'000'000, 3'000'000}) {
        rig.runner.Trigger();
        EXPECT_EQ(rig.settings.Get_Frequency(), f);
        // A timer may be pending only after the last point.
        EXPECT_FALSE(rig.timer.Pending() && f != 3'000'000);
    }
    rig.RunOut();  // the last point's dwell
    EXPECT_FALSE(rig.runner.Running());
    EXPECT_EQ(rig.Operation(), 0);
}

TEST(SweepRunner, LockCheckListsThePointsThatFailedAndAnUnpluggedLineEndsTheSweep) {
    Rig rig;
    rig.runner.Set_Lock_Check(true);
    // This replaces Rig's packet hook, so first-packet times are not recorded in this test.
    rig.port.onPacket = [&rig](const Bytes& packet) {
        // Unlocked while the output is at 2 MHz.
        if (packet[1] == 'L') rig.status = rig.settings.Get_Frequency() == 2'000'000 ? 1 : 3;
    };
    ASSERT_EQ(rig.runner.Start_Steps(Steps(1'000'000, 3'000'000, 3), {}), std::nullopt);
    rig.RunOut();
    // Only the point at 2 MHz, where status was set to 1 instead of 3, is listed.
    EXPECT_EQ(rig.runner.Lock_Failures(), (std::vector<std::int64_t>{2'000'000}));

    ASSERT_EQ(rig.runner.Start_Steps(Steps(1'000'000, 3'000'000, 3), {}), std::nullopt);
    EXPECT_TRUE(rig.runner.Lock_Failures().empty()) << "a new sweep starts a new list";
    // Port 1, opened by Rig, goes away in the middle of the second sweep.
    rig.port.Unplug(1);
    // The next point is driven onto a line that is gone.
    rig.timer.Fire();
    EXPECT_FALSE(rig.runner.Running()) << "stopped, not paused";
    EXPECT_FALSE(rig.timer.Pending());
}

TEST(SweepRunner, RefusesWithoutSending) {
    Rig rig;
    Offsets limited;
    limited.level_limit_tenths = 0;
    // Levels of 0 and 1 tenths against a limit of 0 tenths: row 1 equals the limit and passes, row
    // 2's 0.1 dBm does not.
    const std::vector<ListRow> above = {{100'000'000, 0, 0}, {100'000'000, 1, 0}};
    // Start 2 MHz above stop 1 MHz.
    EXPECT_EQ(rig.runner.Start_Steps(Steps(2'000'000, 1'000'000, 3), {}), "the start lies above the stop");
    EXPECT_EQ(rig.runner.Start_List(above, false, limited), "row 2: level 0.1 dBm lies above the level limit, 0.0 dBm");
    EXPECT_EQ(rig.runner.Start_List({}, false, {}), "the list is empty");
    EXPECT_TRUE(rig.port.packets.empty());
    EXPECT_FALSE(rig.runner.Running());
}

}  // namespace
}  // namespace kestrane::test
