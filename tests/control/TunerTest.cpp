// SPDX-License-Identifier: GPL-3.0-or-later
// The control core without a window: what a digit step, a typed figure or a limit makes
// of the value held in the instrument settings, and what the view is told.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "control/Tuner.h"
#include "instrument/TavrelHardware.h"
#include "log/ErrorLogging.h"
#include "tests/fakes/FakeClock.h"
#include "tests/fakes/FakeDialogs.h"
#include "tests/fakes/FakeSerialPort.h"

namespace kestrane::test {
namespace {

class RecordingView final : public TunerView {
public:
    void Show_Frequency(std::int32_t hz) override { shown.push_back("f " + std::to_string(hz)); }
    void Show_Level(float dbm) override { shown.push_back("l " + FormatLevel(dbm)); }
    void Show_Connection(bool, std::int16_t, std::int16_t) override {}
    void Show_Spur_Avoidance(bool) override {}
    void Show_Remote_Lockout(bool) override {}
    static std::string FormatLevel(float dbm) {
        char text[16];
        std::snprintf(text, sizeof text, "%.1f", dbm);
        return text;
    }
    std::vector<std::string> shown;
};

struct Core {
    Core() {
        settings.Initialize_Hardware_Settings();
        tuner.Set_View(&view);
    }
    FakeClock clock;
    FakeSerialPort port{clock};
    InstrumentSettings settings;
    ErrorLogging log{"/nonexistent-kestrane-test-folder"};
    SerialModule link{port, clock, log};
    FakeDialogs dialogs;
    TavrelHardware hardware{settings, link, log, dialogs};
    RecordingView view;
    Tuner tuner{hardware, dialogs};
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
        core.hardware.Set_Tavrel_Frequency(row.frequency);
        core.hardware.Set_Level(row.level);
        if (row.op == Op::Step)
            core.tuner.Step_Digit(row.row, row.digit, row.amount);
        else if (row.op == Op::Set)
            core.tuner.Set_Digit(row.row, row.digit, row.amount);
        else
            core.tuner.Go_To_Limit(row.row, row.amount == 1);
        EXPECT_EQ(core.view.shown, std::vector<std::string>{row.shown});
        if (row.row == R::Frequency)
            EXPECT_EQ("f " + std::to_string(core.tuner.Frequency_Hz()), row.shown);
        else
            EXPECT_EQ("l " + RecordingView::FormatLevel(core.tuner.Level_Dbm()), row.shown);
    }
}

}  // namespace
}  // namespace kestrane::test
