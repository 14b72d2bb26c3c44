// SPDX-License-Identifier: GPL-3.0-or-later
// The control core without a window: what a digit step, a typed figure or a limit makes
// of the value held in the instrument settings, and what the view is told.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "control/Tuner.h"
#include "tests/fakes/ProgramGraph.h"

namespace kestrane::test {
namespace {

// Records each frequency as "f " plus hertz and each level as "l " plus one decimal, in the order
// told, and every set of offsets.
class RecordingView final : public TunerView {
public:
    void Show_Frequency(std::int64_t hz) override { shown.push_back("f " + std::to_string(hz)); }
    void Show_Level(float dbm) override { shown.push_back("l " + FormatLevel(dbm)); }
    void Show_Connection(bool, std::int16_t, std::int16_t) override {}
    void Show_Spur_Avoidance(bool) override {}
    void Show_Remote_Lockout(bool) override {}
    void Show_Offsets(const generator::Offsets& o) override { offsets.push_back(o); }
    // One decimal through printf's rounding, so 16.95 would show as 17.0 only after clamping, not
    // from formatting.
    static std::string FormatLevel(float dbm) {
        char text[16];
        std::snprintf(text, sizeof text, "%.1f", dbm);
        return text;
    }
    std::vector<std::string> shown;
    std::vector<generator::Offsets> offsets;
};

// The view is set at construction, so every change after that is recorded.
struct Core : FakePlatform, ProgramGraph {
    Core() : ProgramGraph(port, clock, dialogs) { tuner.Set_View(&view); }
    RecordingView view;
};

TEST(Tuner, DigitChangesTakeTheValueFromTheSettingsAndShowTheResult) {
    enum class Op { Step, Set, Limit };
    struct Row {
        const char* what;
        std::int32_t frequency;
        float level;
        Tuner::Row row;
        int digit;
        Op op;
        int amount;  // steps, figure, or 1 for the highest limit
        std::string shown;
    };
    using R = Tuner::Row;
    // Digit n of the frequency is 10^n Hz (1 is 10 Hz, 6 is 1 MHz, 8 is 100 MHz); level digit 0 is
    // tenths, 1 units, 2 tens; e.g. 123,456,789 with digit 3 set to 7 becomes 123,457,789, and
    // digit 8 set to 9 gives 923,456,789, clamped to 250,000,000.
    const Row rows[] = {
        {"1 MHz digit down at 1.5 MHz clamps", 1'500'000, 0, R::Frequency, 6, Op::Step, -1, "f 1000000"},
        {"ten steps of 10 Hz as one change", 2'000'000, 0, R::Frequency, 1, Op::Step, 10, "f 2000100"},
        {"figure 7 on the 1 kHz digit", 123'456'789, 0, R::Frequency, 3, Op::Set, 7, "f 123457789"},
        {"figure 9 on the 100 MHz digit clamps", 123'456'789, 0, R::Frequency, 8, Op::Set, 9, "f 250000000"},
        {"lowest frequency", 5'000'000, 0, R::Frequency, 0, Op::Limit, 0, "f 1000000"},
        {"tenths up from 16.95 clamps", 2'000'000, 16.95f, R::Level, 0, Op::Step, 1, "l 17.0"},
        {"figure 3 on the units of -12.3 grows away from zero", 2'000'000, -12.3f, R::Level, 1, Op::Set, 3,
         "l -13.3"},
        {"figure 0 on the tens of 5.5", 2'000'000, 5.5f, R::Level, 2, Op::Set, 0, "l 5.5"},
        {"highest level", 2'000'000, -3.0f, R::Level, 0, Op::Limit, 1, "l 17.0"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Core core;
        // Set in the hardware settings, not through the tuner, so the view records only the row's
        // one change.
        core.hardware.Set_Tavrel_Frequency(row.frequency);
        core.hardware.Set_Level(row.level);
        if (row.op == Op::Step)
            core.tuner.Step_Digit(row.row, row.digit, row.amount);
        else if (row.op == Op::Set)
            core.tuner.Set_Digit(row.row, row.digit, row.amount);
        else
            core.tuner.Go_To_Limit(row.row, row.amount == 1);
        // Exactly one show per change, even when the result is clamped.
        EXPECT_EQ(core.view.shown, std::vector<std::string>{row.shown});
        // The tuner's own value matches what the view was shown.
        if (row.row == R::Frequency)
            EXPECT_EQ("f " + std::to_string(core.tuner.Frequency_Hz()), row.shown);
        else
            EXPECT_EQ("l " + RecordingView::FormatLevel(core.tuner.Level_Dbm()), row.shown);
    }
}

// Offsets, a multiplier and a limit between the generator and the device: what a client
// asks for and sees is at the device, the line carries the generator's value within its
// range, and a level above the limit sends nothing.
TEST(Tuner, OffsetsAndTheLimitStandBetweenTheLineAndWhatIsShown) {
    using generator::Offsets;
    struct Row {
        const char* what;
        Offsets offsets;
        std::function<std::optional<std::string>(Tuner&)> change;
        std::vector<std::string> shown;  // what the view is told
        std::int32_t generator_hz;       // the instrument's frequency afterwards
        float generator_dbm;             // and level
        bool sends;
        const char* refusal = nullptr;   // part of the reason
        bool box = false;                // an "Error:" box
    };
    Offsets doubled;  // a doubler after the generator, and a 10 MHz shift
    doubled.frequency_multiplier = 2;
    doubled.frequency_offset_hz = 10'000'000;
    Offsets pad;  // a 3 dB pad, with a limit at the device
    pad.level_offset_tenths = -30;
    pad.level_limit_tenths = 50;
    Offsets amplifier;  // a 10 dB amplifier with a limit at 6 dBm
    amplifier.level_offset_tenths = 100;
    amplifier.level_limit_tenths = 60;
    Offsets limitOnly;
    limitOnly.level_limit_tenths = 50;
    Offsets quadrupled;  // 250 MHz would be 1 GHz at the device: a tenth digit
    quadrupled.frequency_multiplier = 4;
    Offsets shiftedDown;  // a mixer 10 MHz down: below 10 MHz the device would get less than 0 Hz
    shiftedDown.frequency_offset_hz = -10'000'000;
    // Apply_Frequency returns nothing, so this wrapper returns no reason; level below returns
    // Apply_Level's.
    const auto freq = [](double hz) { return [hz](Tuner& t) { t.Apply_Frequency(hz); return std::optional<std::string>(); }; };
    const auto level = [](double dbm) { return [dbm](Tuner& t) { return t.Apply_Level(dbm); }; };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Worked through doubled: 210 MHz shown is (210 - 10) / 2 = 100 MHz at the generator; 600 MHz
    // gives 295, clamped to 250, shown as 2 × 250 + 10 = 510 MHz; 210,000,003 gives 100,000,001.5,
    // sent as 100,000,002 and shown as 210,000,004.
    const Row rows[] = {
        {"shown frequency through multiplier and offset", doubled, freq(210e6), {"f 210000000"}, 100'000'000, 0, true},
        {"beyond the generator: clamped to its top", doubled, freq(600e6), {"f 510000000"}, 250'000'000, 0, true},
        {"below the generator: clamped to its bottom", doubled, freq(5e6), {"f 12000000"}, 1'000'000, 0, true},
        {"odd hertz through a doubler round to even", doubled, freq(210'000'003), {"f 210000004"}, 100'000'002, 0, true},
        {"frequency beyond any: the overflow box, nothing sent", doubled, freq(1e300), {"f 14000000"}, 2'000'000, 0,
         false, nullptr, true},
        {"above what nine digits show: the highest they can", quadrupled, freq(1e9), {"f 999999996"}, 249'999'999, 0,
         true},
        {"below 0 Hz at the device: 0 Hz", shiftedDown, freq(-3e6), {"f 0"}, 10'000'000, 0, true},
        {"a generator value beyond what the digits show is brought within", quadrupled,
         [](Tuner& t) {
             // 250 MHz × 4 would be 1 GHz, a tenth digit; the generator is brought to 249,999,999
             // Hz, shown as 999,999,996.
             t.Apply_Generator_Frequency(250'000'000);
             return std::optional<std::string>();
         },
         {"f 999999996"}, 249'999'999, 0, true},
        {"offsets that would put the frequency beyond the digits bring it within", Offsets{},
         [quadrupled](Tuner& t) {
             // 250 MHz with no offsets is the generator's top; setting ×4 after it moves the
             // generator down and sends, telling the view the level and then the frequency.
             t.Apply_Frequency(250e6);
             t.Set_Offsets(quadrupled);
             return std::optional<std::string>();
         },
         {"f 250000000", "l 0.0", "f 999999996"}, 249'999'999, 0, true},
        {"offsets that keep the frequency within send nothing", Offsets{},
         [quadrupled](Tuner& t) {
             // The default 2 MHz × 4 is 8 MHz, within the digits, so nothing is sent.
             t.Set_Offsets(quadrupled);
             return std::optional<std::string>();
         },
         {"l 0.0", "f 8000000"}, 2'000'000, 0, false},
        {"level through a pad", pad, level(-10), {"l -10.0"}, 2'000'000, -7.0f, true},
        {"level below the generator's bottom: clamped", pad, level(-30), {"l -23.0"}, 2'000'000, -20.0f, true},
        {"at the limit", pad, level(5.04), {"l 5.0"}, 2'000'000, 8.04f, true},
        {"above the limit: refused, nothing sent", pad, level(5.1), {}, 2'000'000, 0, false, "above the level limit of 5.0"},
        // Setting the amplifier's offsets brought 0 dBm (10 dBm at the device) down to its limit.
        {"above the limit through an amplifier", amplifier, level(6.5), {}, 2'000'000, -4.0f, false, "limit of 6.0 dBm"},
        {"through an amplifier", amplifier, level(-4), {"l -4.0"}, 2'000'000, -14.0f, true},
        {"a step up past the limit sends nothing", limitOnly,
         [](Tuner& t) {
             // The units digit up from 4.6 gives 5.6, above the 5.0 limit: only the 4.6 is shown
             // and sent.
             t.Apply_Level(4.6);
             t.Step_Digit(Tuner::Row::Level, 1, 1);
             return std::optional<std::string>();
         },
         {"l 4.6"}, 2'000'000, 4.6f, true},
        {"the highest level is the limit", pad,
         [](Tuner& t) {
             // Under the pad the highest level is the 5.0 dBm limit at the device, 8.0 dBm at the
             // generator.
             t.Go_To_Limit(Tuner::Row::Level, true);
             return std::optional<std::string>();
         },
         {"l 5.0"}, 2'000'000, 8.0f, true},
        {"NaN level refused", Offsets{}, level(nan), {}, 2'000'000, 0, false, "not a number"},
        {"a limit below the level brings it down", Offsets{},
         [limitOnly](Tuner& t) {
             // 12.0 dBm then a 5.0 dBm limit: setting the limit brings the level down to it and
             // sends.
             t.Apply_Level(12);
             t.Set_Offsets(limitOnly);
             return std::optional<std::string>();
         },
         {"l 12.0", "l 5.0", "f 2000000"}, 2'000'000, 5.0f, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Core core;
        // The offsets are set before clearing, so any level they bring down, as with the
        // amplifier, is not counted among the row's shows or packets.
        core.tuner.Set_Offsets(row.offsets);
        core.view.shown.clear();
        core.port.packets.clear();
        const std::optional<std::string> refusal = row.change(core.tuner);
        EXPECT_EQ(core.view.shown, row.shown);
        // The instrument settings hold the generator's side, not the device's.
        EXPECT_EQ(core.settings.Get_Frequency(), row.generator_hz);
        EXPECT_FLOAT_EQ(core.settings.Get_Level(), row.generator_dbm);
        EXPECT_EQ(!core.port.packets.empty(), row.sends);
        ASSERT_EQ(refusal.has_value(), row.refusal != nullptr);
        if (row.refusal) {
            EXPECT_NE(refusal->find(row.refusal), std::string::npos) << *refusal;
        }
        // A dialog box appears only for the overflow row.
        EXPECT_EQ(!core.dialogs.shown.empty(), row.box);
    }
}

TEST(Tuner, TheViewIsToldTheOffsetsAndTheRangesAtTheDevice) {
    generator::Offsets o;
    o.frequency_multiplier = 4;
    o.frequency_offset_hz = -1'000'000;
    o.level_offset_tenths = 200;
    o.level_limit_tenths = 300;
    Core core;
    core.tuner.Set_Offsets(o);
    ASSERT_FALSE(core.view.offsets.empty());
    EXPECT_EQ(core.view.offsets.back(), o);
    // The default 2 MHz at the generator is 4 × 2 - 1 = 7 MHz at the device.
    EXPECT_EQ(core.tuner.Frequency_Hz(), 7'000'000);
    // The generator's range of 1 to 250 MHz gives 4 × 1 - 1 = 3 MHz and 4 × 250 - 1 = 999 MHz.
    EXPECT_EQ(core.tuner.Lowest(Tuner::Row::Frequency), 3'000'000);
    EXPECT_EQ(core.tuner.Highest(Tuner::Row::Frequency), 999'000'000);
    // The bottom is -20.0 + 20.0 = 0.0 dBm; the top is the 30.0 dBm limit, below what the
    // generator could reach through +20.0 dB.
    EXPECT_EQ(core.tuner.Lowest(Tuner::Row::Level), 0.0);
    EXPECT_EQ(core.tuner.Highest(Tuner::Row::Level), 30.0);
    // The default 0.0 dBm plus 20.0 dB.
    EXPECT_EQ(core.tuner.Level_Dbm(), 20.0f);
    // Digits are those of the value at the device.
    EXPECT_EQ(core.tuner.Digit(Tuner::Row::Frequency, 6), 7);
    // The tens digit of 20.0 dBm.
    EXPECT_EQ(core.tuner.Digit(Tuner::Row::Level, 2), 2);
    // A view set later is told them at once.
    RecordingView late;
    // The new view is told the offsets once, at the moment it is set.
    core.tuner.Set_View(&late);
    ASSERT_EQ(late.offsets.size(), 1u);
    EXPECT_EQ(late.offsets.front(), o);
}

}  // namespace
}  // namespace kestrane::test
