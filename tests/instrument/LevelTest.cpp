// SPDX-License-Identifier: GPL-3.0-or-later
#include <string>
#include <vector>

#include "tests/instrument/InstrumentFixture.h"

namespace kestrane::test {
namespace {

using LevelTest = InstrumentTest;

// The count goes out in the packet's last two bytes, high byte first: 2803 = 0x0AF3 and 3021 =
// 0x0BCD. The count falls as frequency rises: 0 dBm gives 2803 at 2 MHz and 2764 at 123,456,789
// Hz. A +5 dB offset raises 2803 to 3021 only when calibration is on.
TEST_F(LevelTest, WorkedLevelsGiveTheirCountAndBytes) {
    struct Row {
        float level;
        std::int32_t f;
        std::int16_t calState;
        float offset;
        std::int16_t count;
        const char* bytes;
    };
    const Row rows[] = {
        {0.0f, 2'000'000, kTrue, 0.0f, 2803, "0A F3"},
        {0.0f, 2'000'000, kTrue, 5.0f, 3021, "0B CD"},
        {0.0f, 2'000'000, kFalse, 5.0f, 2803, "0A F3"},
        {0.0f, 123'456'789, kTrue, 0.0f, 2764, "0A CC"},
        {-12.3f, 100'000'000, kTrue, 0.0f, 2237, "08 BD"},
        {-20.0f, 1'000'000, kTrue, 0.0f, 1933, "07 8D"},
        {17.0f, 1'000'000, kTrue, 0.0f, 3543, "0D D7"},
        {-20.0f, 250'000'000, kTrue, 0.0f, 1854, "07 3E"},
        {17.0f, 250'000'000, kTrue, 0.0f, 3464, "0D 88"},
        // The offset counts only while calibration is exactly -1.
        {0.0f, 2'000'000, 1, 5.0f, 2803, "0A F3"},
        // The level is taken and stored as given, beyond the clamps.
        {25.0f, 2'000'000, kTrue, 0.0f, 3891, "0F 33"},
    };
    // The rows run in order on one fixture. Each row sets frequency, calibration state and offset
    // itself, so nothing carries over from the row before.
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.level << " dBm at " << row.f << " cal " << row.calState << " offset "
                                        << row.offset);
        settings.Store_Current_Frequency(row.f);
        settings.Set_Cal_State(row.calState);
        settings.Set_Amplitude_Offset(row.offset);
        // Clearing the record leaves only this row's packet for Sent() to report.
        port.packets.clear();
        hardware.Set_Level(row.level);
        EXPECT_EQ(Sent(), std::vector<std::string>{std::string("00 4C 00 00 00 ") + row.bytes});
        EXPECT_EQ(settings.Get_Level_DAC(), row.count);
        // The level is stored exactly as passed, not clamped, so the 25 dBm row reads back 25.
        EXPECT_EQ(settings.Get_Level(), row.level);
    }
    // A count in range needs neither a box nor a log line.
    EXPECT_TRUE(dialogs.shown.empty());
    EXPECT_TRUE(LogLines().empty());
}

// A stalled queue sends nothing, and the failure is logged as function name and error name. The
// level and its count are still stored. -12.3 dBm gives 2268 at 2 MHz, against 2237 at 100 MHz in
// the table above.
TEST_F(LevelTest, StalledTransmitIsLoggedAndTheLevelStillStored) {
    StallOutputQueue();
    hardware.Set_Level(-12.3f);
    EXPECT_TRUE(port.packets.empty());
    EXPECT_EQ(LogLines(), std::vector<std::string>{"Set_Level:TRANSMIT_BUFFER_NOT_EMPTY"});
    EXPECT_EQ(settings.Get_Level(), -12.3f);
    EXPECT_EQ(settings.Get_Level_DAC(), 2268);  // -12.3 dBm at the default 2 MHz
}

// One failing byte in the packet is enough for the whole transmit to be logged as failed. The
// level is stored all the same.
TEST_F(LevelTest, FailedTransmitIsLogged) {
    port.failOutputAt.insert(3);
    hardware.Set_Level(1.0f);
    EXPECT_EQ(LogLines(), std::vector<std::string>{"Set_Level:COULD_NOT_TRANSMIT_PACKET"});
    EXPECT_EQ(settings.Get_Level(), 1.0f);
}

// Counts from 0 to 32,767 fit the packet; anything else sends and stores nothing, and
// the box names whoever handled the error: Set_Level when called directly,
// Set_Tavrel_Frequency when the level is re-sent inside a frequency change.
TEST_F(LevelTest, CountsOutsideThePacketRangeSendAndStoreNothing) {
    // With ACL_A at 0, the count is ACL_B rounded to the nearest whole number, ties to even. So
    // -0.5 gives 0, which is sent, while -0.6 gives -1 and 32767.5 gives 32768, which are both
    // refused. The last three rows reach out-of-range counts through a real level instead.
    struct Row {
        const char* what;
        float fclA, fclB, aclA, aclB;
        float level;
        int count;  // -1: out of range
        const char* bytes;
    };
    const Row rows[] = {
        {"lowest count", 0.0073f, 0.0905f, 0.0f, 0.0f, 0.0f, 0, "00 00"},
        {"-0.5 rounds to even 0", 0.0073f, 0.0905f, 0.0f, -0.5f, 0.0f, 0, "00 00"},
        {"highest count", 0.0073f, 0.0905f, 0.0f, 32767.0f, 0.0f, 32767, "7F FF"},
        {"count -1", 0.0073f, 0.0905f, 0.0f, -0.6f, 0.0f, -1, ""},
        {"32767.5 rounds to even 32768", 0.0073f, 0.0905f, 0.0f, 32767.5f, 0.0f, -1, ""},
        {"negative corrected level without ACL_B", 0.0073f, 0.0905f, 43.52f, 0.0f, -20.0f, -1, ""},
        {"steep ACL_A", 0.0073f, 0.0905f, 2000.0f, 2807.57f, 17.0f, -1, ""},
        {"corrected level beyond single precision", 3e38f, 0.0905f, 43.52f, 2807.57f, 0.0f, -1, ""},
    };
    for (bool inFrequencyChange : {false, true}) {
        for (const Row& row : rows) {
            SCOPED_TRACE(testing::Message() << row.what << (inFrequencyChange ? ", in a frequency change" : ", direct"));
            // A known level and count before the row, sent with the default factors. Inside a
            // frequency change the level re-sent is the current one, so it is the row's.
            const float levelBefore = inFrequencyChange ? row.level : -3.0f;
            settings.Set_Cal_Factors(InstrumentSettings::kDefaultFCL_A, InstrumentSettings::kDefaultFCL_B,
                                     InstrumentSettings::kDefaultACL_A, InstrumentSettings::kDefaultACL_B);
            settings.Store_Current_Frequency(2'000'000);
            // This sends with the default factors to record a known good count before the row's
            // factors replace them.
            hardware.Set_Level(levelBefore);
            const std::int16_t countBefore = settings.Get_Level_DAC();
            settings.Set_Cal_Factors(row.fclA, row.fclB, row.aclA, row.aclB);
            port.packets.clear();
            dialogs.shown.clear();

            // Set_Tavrel_Frequency re-sends the stored level, so the row's level is reached
            // through the frequency path.
            if (inFrequencyChange) {
                hardware.Set_Tavrel_Frequency(2'000'000);
            } else {
                hardware.Set_Level(row.level);
            }

            if (row.count >= 0) {
                ASSERT_FALSE(port.packets.empty());
                EXPECT_EQ(FakeSerialPort::Hex(port.packets.back()), std::string("00 4C 00 00 00 ") + row.bytes);
                EXPECT_EQ(settings.Get_Level_DAC(), row.count);
                EXPECT_EQ(settings.Get_Level(), row.level);
                EXPECT_TRUE(dialogs.shown.empty());
            } else {
                // Byte 1 of each packet is its command letter. No 'L' packet may appear for a
                // refused count.
                for (const Bytes& p : port.packets) EXPECT_NE(p[1], 'L');
                if (inFrequencyChange) {
                    // Packets sent before the error stay sent.
                    ASSERT_GE(port.packets.size(), 2u);
                    // The 'P' and 'N' packets of the frequency change went out before the level
                    // failed.
                    EXPECT_EQ(port.packets[0][1], 'P');
                    EXPECT_EQ(port.packets[1][1], 'N');
                } else {
                    EXPECT_TRUE(port.packets.empty());
                }
                // A refused count leaves both the stored count and the stored level as they were
                // before the row.
                EXPECT_EQ(settings.Get_Level_DAC(), countBefore);
                EXPECT_EQ(settings.Get_Level(), levelBefore);
                ASSERT_EQ(dialogs.shown.size(), 1u);
                EXPECT_EQ(dialogs.shown[0].title, inFrequencyChange ? "Set_Tavrel_Frequency" : "Set_Level");
                // Each refusal shows exactly one box, titled by the method that handled it.
                EXPECT_EQ(dialogs.shown[0].text, "Error:Overflow");
            }
        }
    }
}

}  // namespace
}  // namespace kestrane::test
