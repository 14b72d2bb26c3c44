// SPDX-License-Identifier: GPL-3.0-or-later
#include "instrument/InstrumentSettings.h"

#include <gtest/gtest.h>

#include <limits>

namespace kestrane {
namespace {

// A fresh object reads zero in every field until Initialize_Hardware_Settings runs. The block
// below then moves every field away from its default and initialises again, so each check after it
// shows a value that initialisation really rewrote.
TEST(InstrumentSettings, InitializeSetsDefaultsButKeepsTheLastLevelCount) {
    InstrumentSettings s;
    EXPECT_EQ(s.Get_Frequency(), 0);  // all zero until the first initialisation
    EXPECT_EQ(s.Spur_Avoidance(), 0);
    EXPECT_EQ(s.Get_Comm_Port(), 0);

    // Every field away from its default, then back.
    s.Store_Current_Frequency(123);
    // Store_Level takes the level and its count together. 1234 is the count that initialisation
    // leaves alone.
    s.Store_Level(-7.5f, 1234);
    s.Store_PLL1_Frequency(740'000'000);
    s.Set_Spur_Avoidance(kFalse);
    s.Set_Cal_State(kFalse);
    s.Set_Frequency_Error(0.05f);
    s.Set_Amplitude_Offset(3.0f);
    s.Set_Cal_Factors(1.0f, 2.0f, 3.0f, 4.0f);
    s.Set_Comm_Port(9);
    s.Set_Device_Address(2);
    s.Initialize_Hardware_Settings();

    EXPECT_EQ(s.Get_Frequency(), 2'000'000);
    EXPECT_EQ(s.Get_Level(), 0.0f);
    EXPECT_EQ(s.PLL1_Frequency(), 750'000'000);
    EXPECT_EQ(s.Spur_Avoidance(), kTrue);
    EXPECT_EQ(s.Cal_State(), kTrue);
    EXPECT_EQ(s.Get_Frequency_Error(), 0.0f);
    EXPECT_EQ(s.Amplitude_Offset(), 0.0f);
    EXPECT_EQ(s.FCL_A(), 0.0073f);
    EXPECT_EQ(s.FCL_B(), 0.0905f);
    EXPECT_EQ(s.ACL_A(), 43.52f);
    EXPECT_EQ(s.ACL_B(), 2807.57f);
    EXPECT_EQ(s.Get_Comm_Port(), 1);
    EXPECT_EQ(s.Get_Device_Address(), 0);
    // Initialisation keeps the count from the last Store_Level. Until the next Set_Level, the
    // level reads 0 while the count still reads 1234.
    EXPECT_EQ(s.Get_Level_DAC(), 1234);
}

// Frequencies clamp to 1 MHz..250 MHz and levels to -20..17 dBm, both edges included. The int32
// and float extremes show that far-out inputs land on a limit and never wrap.
TEST(InstrumentSettings, LimitsHoldAtAndBeyondTheirEdges) {
    constexpr std::int32_t kIntMin = std::numeric_limits<std::int32_t>::min();
    constexpr std::int32_t kIntMax = std::numeric_limits<std::int32_t>::max();
    struct FrequencyCase {
        std::int32_t in, out;
    };
    for (FrequencyCase c : {FrequencyCase{kIntMin, 1'000'000}, {-1, 1'000'000}, {0, 1'000'000},
                            {999'999, 1'000'000}, {1'000'000, 1'000'000}, {1'000'001, 1'000'001},
                            {123'456'789, 123'456'789}, {249'999'999, 249'999'999}, {250'000'000, 250'000'000},
                            {250'000'001, 250'000'000}, {kIntMax, 250'000'000}})
        EXPECT_EQ(InstrumentSettings::Clamp_Frequency(c.in), c.out) << c.in;

    struct LevelCase {
        float in, out;
    };
    for (LevelCase c : {LevelCase{-1000.0f, -20.0f}, {-20.1f, -20.0f}, {-20.0f, -20.0f}, {-19.9f, -19.9f},
                        {0.0f, 0.0f}, {16.9f, 16.9f}, {17.0f, 17.0f}, {17.1f, 17.0f}, {1e30f, 17.0f}})
        EXPECT_EQ(InstrumentSettings::Clamp_Level(c.in), c.out) << c.in;

    struct AddressCase {
        std::int16_t in, out;
    };
    // One object serves every address row, so each row also shows that the setter replaces the
    // previous value. Negatives go to 0 and anything above 3 goes to 3.
    InstrumentSettings s;
    for (AddressCase c : {AddressCase{-32768, 0}, {-2, 0}, {-1, 0}, {0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 3}, {7, 3},
                          {32767, 3}}) {
        s.Set_Device_Address(c.in);
        EXPECT_EQ(s.Get_Device_Address(), c.out) << c.in;
    }
}

}  // namespace
}  // namespace kestrane
