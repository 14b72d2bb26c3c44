// SPDX-License-Identifier: GPL-3.0-or-later
#include <string>
#include <vector>

#include "tests/instrument/InstrumentFixture.h"

namespace kestrane::test {
namespace {

using StartupSettingsTest = InstrumentTest;

// The packets run 'P', 'N', 'P', then two 'L'. The first 'L' carries 0x0ACC = 2764, the count for
// the held 0 dBm at this frequency. The second carries 0x09F3 = 2547, the restored -5 dBm, which
// is also the count left stored.
TEST_F(StartupSettingsTest, ProgramsFrequencyThenTheHeldLevelThenTheRestoredLevel) {
    hardware.Apply_Startup_Settings({123'456'789, 0.0f, -5.0f});
    EXPECT_EQ(Sent(), (std::vector<std::string>{"00 50 00 00 00 61 39", "00 4E 43 44 7C 16 D2",
                                                "00 50 01 00 00 75 0C", "00 4C 00 00 00 0A CC",
                                                "00 4C 00 00 00 09 F3"}));
    EXPECT_EQ(settings.Get_Frequency(), 123'456'789);
    EXPECT_EQ(settings.Get_Level(), -5.0f);
    EXPECT_EQ(settings.Get_Level_DAC(), 2547);
    EXPECT_TRUE(dialogs.shown.empty());
}

// The second startup field is the frequency error. It changes the 'N' packet's bytes, so it must
// already be stored when the frequency is programmed.
TEST_F(StartupSettingsTest, FrequencyErrorIsInPlaceBeforeTheFrequencyIsProgrammed) {
    hardware.Apply_Startup_Settings({123'456'789, 0.1f, 0.0f});
    EXPECT_EQ(settings.Get_Frequency_Error(), 0.1f);
    ASSERT_GE(port.packets.size(), 2u);
    EXPECT_EQ(FakeSerialPort::Hex(port.packets[1]), "00 4E 43 44 7B 6E CF");
}

// With ACL_B at 40000 both level sends are refused: the re-send inside the frequency change and
// then the restored level. Each shows its own box. The frequency still takes effect, while the
// level and count keep their earlier 0.
TEST_F(StartupSettingsTest, LevelOutOfRangeIsReportedAndStartUpGoesOn) {
    // Factors far from the defaults, as a damaged settings file could bring them.
    settings.Set_Cal_Factors(0.0073f, 0.0905f, 43.52f, 40000.0f);
    hardware.Apply_Startup_Settings({2'000'000, 0.0f, 1.0f});
    std::vector<std::string> titles = BoxTitles();
    EXPECT_EQ(titles, (std::vector<std::string>{"Set_Tavrel_Frequency", "Set_Level"}));
    EXPECT_EQ(settings.Get_Frequency(), 2'000'000);
    EXPECT_EQ(settings.Get_Level(), 0.0f);
    EXPECT_EQ(settings.Get_Level_DAC(), 0);
}

}  // namespace
}  // namespace kestrane::test
