// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "generator/SweepPlan.h"

namespace kestrane::generator {
namespace {

// Builds settings for a frequency sweep from start to stop in the given number of points, leaving
// every other setting at its default.
SweepSettings Frequencies(std::int64_t start, std::int64_t stop, int points) {
    SweepSettings s;
    s.start_hz = start;
    s.stop_hz = stop;
    s.points = points;
    return s;
}

// Collects the plan's frequency at each point index, in index order.
std::vector<std::int64_t> AllFrequencies(const SweepPlan& plan) {
    std::vector<std::int64_t> all;
    for (int i = 0; i < plan.Points(); ++i) all.push_back(plan.Frequency_Hz(i));
    return all;
}

TEST(SweepPlan, PointsFromEachParameterSet) {
    struct Row {
        const char* what;
        SweepSettings settings;
        std::vector<std::int64_t> expected;  // every point, in sweep order
    };
    // Each Row holds its settings by value, so changing s after a push_back leaves the earlier row
    // as it was.
    std::vector<Row> rows;
    // Linear: 100 MHz over 4 intervals puts 25 MHz between points.
    rows.push_back({"linear up", Frequencies(100'000'000, 200'000'000, 5),
                    {100'000'000, 125'000'000, 150'000'000, 175'000'000, 200'000'000}});
    {
        SweepSettings s = Frequencies(100'000'000, 200'000'000, 5);
        s.direction = Direction::Down;
        rows.push_back({"linear down", s, {200'000'000, 175'000'000, 150'000'000, 125'000'000, 100'000'000}});
    }
    // Half-hertz points round to the even hertz: 1,000,000.5 -> 1,000,000; 1,000,001.5 -> 1,000,002.
    rows.push_back({"ties to even", Frequencies(1'000'000, 1'000'003, 3), {1'000'000, 1'000'002, 1'000'003}});
    // Here the middle point is 1,000,002.5, which goes down to the even 1,000,002.
    rows.push_back({"ties to even, odd half", Frequencies(1'000'001, 1'000'004, 3), {1'000'001, 1'000'002, 1'000'004}});
    {
        SweepSettings s;
        // The odd span's extra hertz lands on the stop: start 145,000,000, stop 155,000,001. The
        // middle point, 150,000,000.5, rounds to the even 150,000,000.
        Set_Center_Span(s, 150'000'000, 10'000'001);
        s.points = 3;
        rows.push_back({"center and odd span", s, {145'000'000, 150'000'000, 155'000'001}});
    }
    {
        SweepSettings s = Frequencies(144'000'000, 144'050'000, 0);
        s.by_step = true;
        // A 50,000 Hz span in 12,500 Hz steps is exactly four steps, so stop is the fifth point.
        s.step_hz = 12'500;
        rows.push_back({"linear by step, span a whole number of steps", s,
                        {144'000'000, 144'012'500, 144'025'000, 144'037'500, 144'050'000}});
        // With 20,000 Hz steps the next point, 144,060,000, would pass stop, so the sweep ends at
        // 144,040,000 without adding stop.
        s.step_hz = 20'000;
        rows.push_back({"linear by step, the last step short of stop", s, {144'000'000, 144'020'000, 144'040'000}});
        // Downwards the steps count from stop, so the points are not the upward ones reversed.
        s.direction = Direction::Down;
        rows.push_back({"linear by step, down from stop", s, {144'050'000, 144'030'000, 144'010'000}});
    }
    {
        SweepSettings s = Frequencies(1'000'000, 100'000'000, 5);
        s.spacing = Spacing::Logarithmic;
        // Two decades over four intervals multiply by √10 each time: 1,000,000 × 3.1622777 =
        // 3,162,277.7, rounded to 3,162,278.
        rows.push_back({"logarithmic", s, {1'000'000, 3'162'278, 10'000'000, 31'622'777, 100'000'000}});
        s.direction = Direction::Down;
        rows.push_back({"logarithmic down", s, {100'000'000, 31'622'777, 10'000'000, 3'162'278, 1'000'000}});
    }
    {
        SweepSettings s = Frequencies(100'000'000, 200'000'000, 0);
        s.spacing = Spacing::Logarithmic;
        s.by_step = true;
        // Each step multiplies by 1.1, and the sweep ends at the last power that does not pass
        // stop.
        s.step_percent = 10;
        // 1.1^7 = 1.9487171, 1.1^8 passes 2.
        rows.push_back({"logarithmic by step", s,
                        {100'000'000, 110'000'000, 121'000'000, 133'100'000, 146'410'000, 161'051'000, 177'156'100,
                         194'871'710}});
        s.start_hz = 10'000'000;
        s.stop_hz = 12'100'000;
        // 10,000,000 × 1.1 × 1.1 = 12,100,000 lands on stop, which then appears only once.
        rows.push_back({"logarithmic by step reaching stop exactly", s, {10'000'000, 11'000'000, 12'100'000}});
    }
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        std::string reason;
        // Make returns an empty optional and fills reason when the settings are refused.
        const auto plan = SweepPlan::Make(row.settings, Offsets{}, reason);
        ASSERT_TRUE(plan) << reason;
        EXPECT_EQ(AllFrequencies(*plan), row.expected);
    }
}

TEST(SweepPlan, LevelsAloneAndWithTheFrequency) {
    SweepSettings s = Frequencies(100'000'000, 100'000'400, 5);
    s.sweep_level = true;
    s.level_start_tenths = -100;
    s.level_stop_tenths = -98;  // -10.0 to -9.8 in 5 points: half tenths round to even
    std::string reason;
    auto plan = SweepPlan::Make(s, Offsets{}, reason);
    ASSERT_TRUE(plan) << reason;
    std::vector<int> levels;
    for (int i = 0; i < plan->Points(); ++i) levels.push_back(plan->Level_Tenths(i));
    // Before rounding, the levels are −100, −99.5, −99, −98.5 and −98 tenths.
    EXPECT_EQ(levels, (std::vector<int>{-100, -100, -99, -98, -98}));
    EXPECT_EQ(plan->Frequency_Hz(4), 100'000'400);

    s.sweep_frequency = false;
    s.start_hz = 300'000'000;  // not swept, so not checked
    // Direction applies to the level sweep too, so the first point now has the stop level.
    s.direction = Direction::Down;
    plan = SweepPlan::Make(s, Offsets{}, reason);
    ASSERT_TRUE(plan) << reason;
    EXPECT_EQ(plan->Level_Tenths(0), -98);
    EXPECT_EQ(plan->Level_Tenths(4), -100);
}

TEST(SweepPlan, TriangleGoesThereAndBack) {
    SweepSettings s = Frequencies(1'000'000, 4'000'000, 4);
    s.shape = Shape::Triangle;
    std::string reason;
    const auto plan = SweepPlan::Make(s, Offsets{}, reason);
    ASSERT_TRUE(plan);
    std::vector<std::int64_t> order;
    // Steps_Per_Sweep counts the steps of one pass, and Point_Of_Step maps each step to a point
    // index. For a triangle of 4 points that is 7 steps, up and back down, without sending the top
    // twice.
    for (int step = 0; step < plan->Steps_Per_Sweep(); ++step) order.push_back(plan->Frequency_Hz(plan->Point_Of_Step(step)));
    EXPECT_EQ(order, (std::vector<std::int64_t>{1'000'000, 2'000'000, 3'000'000, 4'000'000, 3'000'000, 2'000'000, 1'000'000}));
    // Repeats begin at step 1, because the pass before has just ended on point 0.
    EXPECT_EQ(plan->First_Step_Of_Repeat(), 1);
}

TEST(SweepPlan, TenThousandPointsWithoutDrift) {
    // Linear: every point is start + span·k/9999 rounded half to even, in exact integers.
    std::string reason;
    // The span of 248,999,998 Hz is not a multiple of 9999, so most points fall between whole
    // hertz and must be rounded.
    auto plan = SweepPlan::Make(Frequencies(1'000'001, 249'999'999, 10'000), Offsets{}, reason);
    ASSERT_TRUE(plan);
    const __int128 span = 249'999'999 - 1'000'001;
    for (int k = 0; k < 10'000; ++k) {
        const __int128 scaled = __int128{1'000'001} * 9999 + span * k;  // the point × 9999
        __int128 whole = scaled / 9999, rest = scaled % 9999;
        // Rounds the quotient half to even: a remainder over half goes up, and an exact half goes
        // up only from an odd whole.
        if (2 * rest > 9999 || (2 * rest == 9999 && whole % 2)) ++whole;
        ASSERT_EQ(plan->Frequency_Hz(k), static_cast<std::int64_t>(whole)) << k;
    }
    // Logarithmic over two decades: the middle point is the geometric mean, exactly, and
    // every point is the nearest hertz to start × 100^(k/9999).
    SweepSettings s = Frequencies(1'000'000, 100'000'000, 9'999);
    s.spacing = Spacing::Logarithmic;
    plan = SweepPlan::Make(s, Offsets{}, reason);
    ASSERT_TRUE(plan);
    // With 9,999 points, index 4,999 is k / 9998 = 0.5, so the point is 1,000,000 × 100^0.5 =
    // 10,000,000 exactly.
    EXPECT_EQ(plan->Frequency_Hz(4'999), 10'000'000);
    s.points = 10'000;
    plan = SweepPlan::Make(s, Offsets{}, reason);
    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->Frequency_Hz(9'999), 100'000'000);
    for (int k = 0; k < 10'000; ++k) {
        // The reference is computed in long double, and the small allowance above half a hertz
        // covers the reference's own rounding.
        const long double exact = 1e6L * std::pow(100.0L, k / 9'999.0L);
        ASSERT_LE(std::fabs(static_cast<long double>(plan->Frequency_Hz(k)) - exact), 0.5L + 1e-6L) << k;
    }
}

// Each row must be refused with a reason containing its text. Rows below are built by changing s
// step by step, each from the one before.
TEST(SweepPlan, RefusesWithAReason) {
    Offsets limited;
    limited.level_limit_tenths = 50;
    Offsets shifted;
    shifted.frequency_offset_hz = -1'000'000;  // the generator's 1 MHz is 0 Hz at the device
    struct Row {
        const char* what;
        SweepSettings settings;
        Offsets offsets;
        const char* reason;
    };
    std::vector<Row> rows;
    rows.push_back({"start above stop", Frequencies(200'000'000, 100'000'000, 11), {}, "the start lies above the stop"});
    rows.push_back({"one point", Frequencies(100'000'000, 200'000'000, 1), {}, "at least 2 points"});
    rows.push_back({"zero points", Frequencies(100'000'000, 200'000'000, 0), {}, "at least 2 points"});
    // 10,000 is the largest point count accepted.
    rows.push_back({"too many points", Frequencies(100'000'000, 200'000'000, 10'001), {}, "at most 10,000 points"});
    // With no offsets the instrument spans 1,000,000 to 250,000,000 Hz, and one hertz past either
    // end is refused.
    rows.push_back({"stop beyond the instrument", Frequencies(100'000'000, 250'000'001, 11), {}, "lies above the highest"});
    rows.push_back({"start below the instrument", Frequencies(999'999, 2'000'000, 11), {}, "lies below the lowest"});
    {
        SweepSettings s = Frequencies(0, 100'000'000, 11);
        s.spacing = Spacing::Logarithmic;
        // Under these offsets, a start of 0 Hz is the generator's 1 MHz, inside the instrument,
        // yet a logarithmic sweep cannot start from 0 Hz.
        rows.push_back({"logarithmic through 0 Hz", s, shifted, "cannot reach 0 Hz"});
        s.start_hz = 1;
        // With no offsets, 1 Hz at the device is 1 Hz at the generator, below its lowest.
        rows.push_back({"logarithmic from 1 Hz is fine but the offsets reach", s, {}, "lies below the lowest"});
    }
    {
        SweepSettings s = Frequencies(100'000'000, 100'010'000, 0);
        s.by_step = true;
        s.step_hz = 20'000;
        // The 20,000 Hz step exceeds the 10,000 Hz span.
        rows.push_back({"step larger than the span", s, {}, "larger than the span"});
        s.step_hz = 0;
        rows.push_back({"zero step", s, {}, "above 0 Hz"});
        s.step_hz = 1;
        s.stop_hz = 100'010'000;
        // A 1 Hz step over 10,000 Hz makes 10,001 points, one over the limit.
        rows.push_back({"step that makes too many points", s, {}, "at most 10,000 points"});
        // For a logarithmic sweep by step, step_percent is checked and must be finite and above 0.
        s.spacing = Spacing::Logarithmic;
        s.step_percent = std::nan("");
        rows.push_back({"NaN step", s, {}, "above 0 %"});
        s.step_percent = HUGE_VAL;
        rows.push_back({"infinite step", s, {}, "above 0 %"});
    }
    {
        SweepSettings s = Frequencies(100'000'000, 200'000'000, 11);
        s.dwell_s = std::nan("");
        rows.push_back({"NaN dwell", s, {}, "dwell"});
        s.dwell_s = -0.001;
        rows.push_back({"negative dwell", s, {}, "dwell"});
        // Dwell is restored to a valid 0.02 s so that the level rows fail only on their level.
        s.dwell_s = 0.02;
        s.sweep_level = true;
        s.level_stop_tenths = 60;
        // The level limit is checked against the level sweep's ends, here 6.0 dBm against 5.0 dBm.
        rows.push_back({"level above the limit", s, limited, "above the level limit, 5.0 dBm"});
        s.level_stop_tenths = 171;
        // 17.1 dBm is one tenth above the instrument's top.
        rows.push_back({"level above the instrument", s, {}, "lies outside -20.0 dBm to 17.0 dBm"});
        s.sweep_level = false;
        s.sweep_frequency = false;
        rows.push_back({"nothing swept", s, {}, "neither"});
    }
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        std::string reason;
        EXPECT_FALSE(SweepPlan::Make(row.settings, row.offsets, reason));
        EXPECT_NE(reason.find(row.reason), std::string::npos) << reason;
    }
}

TEST(SweepPlan, EndsAreCheckedThroughTheOffsets) {
    Offsets o;
    // A ×4 multiplier after the generator: 4 MHz to 999,999,996 Hz at the device, the
    // highest that nine digits show.
    o.frequency_multiplier = 4;
    std::string reason;
    // The sweep's frequencies are those at the device: 4,000,000 is the generator's 1,000,000 × 4,
    // and 999,999,996 is its 249,999,999 × 4. One hertz below that start is refused, and so is a
    // stop that needs a tenth digit.
    EXPECT_TRUE(SweepPlan::Make(Frequencies(4'000'000, 999'999'996, 11), o, reason)) << reason;
    EXPECT_FALSE(SweepPlan::Make(Frequencies(3'999'999, 999'999'996, 11), o, reason));
    EXPECT_FALSE(SweepPlan::Make(Frequencies(4'000'000, 1'000'000'000, 11), o, reason));
    EXPECT_NE(reason.find("lies above the highest frequency"), std::string::npos) << reason;
}

// Wire_Time_s gives the time the packets occupy the line, and Shortest_Dwell_s rounds it up to a
// whole millisecond.
TEST(SweepTiming, DwellIsRaisedToWhatTheLineAllows) {
    struct Row {
        int packets, baud;
        double wire_s, shortest_s;
    };
    // Traced: 0.0109375 s × 19,200 baud is 210 bit times, 70 per packet, which rounds up to 0.011
    // s. One packet takes 0.0036458 s, giving 0.004 s.
    const Row rows[] = {
        {3, 19200, 0.0109375, 0.011},   // a frequency: 'P', 'N', 'L'
        {1, 19200, 0.0036458, 0.004},   // a level
        {4, 19200, 0.0145833, 0.015},   // both
        {3, 9600, 0.021875, 0.022},
        {3, 0, 0.0, 0.0},               // a line of unknown speed sets no floor
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.packets << " packets at " << row.baud);
        EXPECT_NEAR(Wire_Time_s(row.packets, row.baud), row.wire_s, 1e-7);
        EXPECT_DOUBLE_EQ(Shortest_Dwell_s(row.packets, row.baud), row.shortest_s);
    }
    // A frequency point sends three packets, a level point one, and a point that changes both
    // sends four.
    EXPECT_EQ(Packets_Per_Point(true, false), 3);
    EXPECT_EQ(Packets_Per_Point(false, true), 1);
    EXPECT_EQ(Packets_Per_Point(true, true), 4);
    // A dwell of 0 takes the shortest the line allows, and a longer dwell is kept.
    EXPECT_DOUBLE_EQ(Effective_Dwell_s(0, 0.011), 0.011);
    EXPECT_DOUBLE_EQ(Effective_Dwell_s(0.02, 0.011), 0.02);

    SweepSettings s = Frequencies(1'000'000, 2'000'000, 101);
    std::string reason;
    auto plan = SweepPlan::Make(s, Offsets{}, reason);
    // With the default shape, the estimate is points × dwell: 101 × 0.02 s.
    EXPECT_DOUBLE_EQ(Estimated_Time_s(*plan, 0.02), 101 * 0.02);
    s.shape = Shape::Triangle;
    plan = SweepPlan::Make(s, Offsets{}, reason);
    // A triangle of 101 points takes 2 × 101 − 1 = 201 steps.
    EXPECT_DOUBLE_EQ(Estimated_Time_s(*plan, 0.02), 201 * 0.02);
}

}  // namespace
}  // namespace kestrane::generator
