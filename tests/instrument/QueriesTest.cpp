// SPDX-License-Identifier: GPL-3.0-or-later
#include <optional>
#include <string>
#include <vector>

#include "tests/instrument/InstrumentFixture.h"

namespace kestrane::test {
namespace {

// These tests script the instrument's replies through the fake port and decode them through
// TavrelHardware's two queries.
class QueriesTest : public InstrumentTest {
protected:
    // The instrument answers the query with `command` by `reply`, or stays silent.
    void Answer(std::uint8_t command, std::optional<Bytes> reply) {
        // The responder ignores its int argument. It answers only a packet whose command byte
        // matches, so every other packet gets silence.
        port.responder = [command, reply](int, const Bytes& packet) -> std::optional<Bytes> {
            if (packet[1] == command) return reply;
            return std::nullopt;
        };
    }

    struct Flags {
        // A 7 left in any flag would show an output the call never wrote, even on failure.
        std::int16_t pll0 = 7, pll1 = 7, leveled = 7;  // anything but the two truth values
        bool operator==(const Flags&) const = default;
    };
    Flags Status() {
        Flags flags;
        hardware.Tavrel_Status(flags.pll0, flags.pll1, flags.leveled);
        return flags;
    }
};

// The first reply byte must be 'S' (0x53). Bit 0 of the second byte sets pll0 and bit 1 sets pll1;
// bit 0 of the third byte sets leveled. Other bits are ignored, so 0xFE, 0x02 gives only pll1. A
// wrong first byte or no reply sets all three flags to kFalse.
TEST_F(QueriesTest, StatusDecodesTheReply) {
    struct Row {
        const char* what;
        std::optional<Bytes> reply;
        std::int16_t pll0, pll1, leveled;
    };
    const Row rows[] = {
        {"all good", Bytes{0x53, 0x03, 0x01}, kTrue, kTrue, kTrue},
        {"PLL 0 only", Bytes{0x53, 0x01, 0x00}, kTrue, kFalse, kFalse},
        {"PLL 1 only, other bits ignored", Bytes{0x53, 0xFE, 0x02}, kFalse, kTrue, kFalse},
        {"wrong first byte", Bytes{0x56, 0x03, 0x01}, kFalse, kFalse, kFalse},
        {"no reply", std::nullopt, kFalse, kFalse, kFalse},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Answer('S', row.reply);
        port.packets.clear();
        Flags flags = Status();
        EXPECT_EQ(flags, (Flags{row.pll0, row.pll1, row.leveled}));
        // The status query is always the same packet, with 'S' in byte 1 and 0x20 in byte 2,
        // whatever comes back.
        EXPECT_EQ(Sent(), std::vector<std::string>{"00 53 20 00 00 00 00"});
    }
    EXPECT_TRUE(LogLines().empty());
}

TEST_F(QueriesTest, FirmwareVersionDecodesTheReplyOr9999) {
    struct Row {
        const char* what;
        std::optional<Bytes> reply;
        float version;
    };
    const Row rows[] = {
        {"1.2", Bytes{0x56, 0x0C, 0x9A}, 1.2f},
        {"0.0", Bytes{0x56, 0x00, 0x00}, 0.0f},
        {"25.5", Bytes{0x56, 0xFF, 0x00}, 25.5f},
        {"wrong first byte", Bytes{0x53, 0x0C, 0x00}, 9999.0f},
        {"no reply", std::nullopt, 9999.0f},
    };
    // The log file lives across the rows, so the expected lines build up row by row rather than
    // being reset.
    std::vector<std::string> expectedLog;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Answer('V', row.reply);
        port.packets.clear();
        EXPECT_EQ(hardware.Get_Firmware_Version(), row.version);
        EXPECT_EQ(Sent(), std::vector<std::string>{"00 56 20 00 00 00 00"});
        // Only the sentinel result adds a log line.
        if (row.version == TavrelHardware::kNoFirmwareVersion)
            expectedLog.push_back("Get_Firmware_Version: 'V' identifier not received properly");
        EXPECT_EQ(LogLines(), expectedLog);
    }
}

// Both ways a transmit can fail are logged, named by the querying method. A failed firmware query
// also logs the missing 'V'.
TEST_F(QueriesTest, TransmitFailuresAreLoggedAndTheReplyIsStillAwaited) {
    struct Row {
        bool firmware;
        bool stall;  // 905; otherwise every byte fails (904)
        std::vector<std::string> log;
    };
    const Row rows[] = {
        {false, false, {"Tavrel_Status:COULD_NOT_TRANSMIT_PACKET"}},
        {false, true, {"Tavrel_Status:TRANSMIT_BUFFER_NOT_EMPTY"}},
        {true, false,
         {"Get_Firmware_Version:COULD_NOT_TRANSMIT_PACKET",
          "Get_Firmware_Version: 'V' identifier not received properly"}},
        {true, true,
         {"Get_Firmware_Version:TRANSMIT_BUFFER_NOT_EMPTY",
          "Get_Firmware_Version: 'V' identifier not received properly"}},
    };
    std::vector<std::string> expectedLog;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.log.front());
        if (row.stall) {
            StallOutputQueue();
        } else {
            FailNextTransmit();
        }
        // The fake clock runs on during the waits, so its advance shows how long the query waited.
        const double start = clock.now;
        if (row.firmware) {
            EXPECT_EQ(hardware.Get_Firmware_Version(), TavrelHardware::kNoFirmwareVersion);
        } else {
            EXPECT_EQ(Status(), (Flags{kFalse, kFalse, kFalse}));
        }
        // The stall otherwise lasts for good, so clearing the counts lets the next row's transmit
        // drain normally.
        port.outQueueCounts.clear();
        // A failed or stalled transmit records no packet.
        EXPECT_TRUE(port.packets.empty());
        expectedLog.insert(expectedLog.end(), row.log.begin(), row.log.end());
        EXPECT_EQ(LogLines(), expectedLog);
        // The receive ran its full wait after the failed transmit.
        EXPECT_GE(clock.now - start, (row.stall ? 2 : 1) * SerialModule::kTimeout);
    }
}

// Each query empties the input before it sends, so bytes left over from an earlier
// exchange (a reply that came after its query gave up) are never taken as its answer.
TEST_F(QueriesTest, LeftoverInputIsDroppedBeforeEachQuery) {
    // Left over, the instrument silent: no reply.
    port.ArriveNow({0x53, 0x03, 0x01});
    // With nothing answering, bytes that arrived before the query are dropped, so even a
    // well-formed leftover status gives all false.
    EXPECT_EQ(Status(), (Flags{kFalse, kFalse, kFalse}));
    port.ArriveNow({0x56, 0x0C, 0x00});
    // The same holds for the firmware query, which logs its missing 'V'.
    EXPECT_EQ(hardware.Get_Firmware_Version(), TavrelHardware::kNoFirmwareVersion);
    EXPECT_EQ(LogLines(), std::vector<std::string>{"Get_Firmware_Version: 'V' identifier not received properly"});

    // Left over plus the real reply: the real one counts.
    Answer('S', Bytes{0x53, 0x01, 0x00});
    // The leftover says 0x03 but the real reply says 0x01, so only pll0 comes back true.
    port.ArriveNow({0x53, 0x03, 0x01});
    EXPECT_EQ(Status(), (Flags{kTrue, kFalse, kFalse}));
    Answer('V', Bytes{0x56, 0x11, 0x00});
    // If the single 0x56 were kept, the read would get 0x56, 0x56, 0x11 and report 8.6. Dropping
    // it leaves the real reply, so the result is 0x11 = 17, which is 1.7.
    port.ArriveNow({0x56});
    EXPECT_EQ(hardware.Get_Firmware_Version(), 1.7f);

    // A query whose packet did not go out gets nothing from what waited before it.
    FailNextTransmit();
    // With the responder cleared, only the leftover bytes could answer this query.
    port.responder = nullptr;
    port.ArriveNow({0x56, 0x0C, 0x00});
    EXPECT_EQ(hardware.Get_Firmware_Version(), TavrelHardware::kNoFirmwareVersion);
    const std::vector<std::string> lines = LogLines();
    // The first line comes from the earlier silent firmware query. The other two belong to this
    // query.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[1], "Get_Firmware_Version:COULD_NOT_TRANSMIT_PACKET");
    EXPECT_EQ(lines[2], "Get_Firmware_Version: 'V' identifier not received properly");
}

}  // namespace
}  // namespace kestrane::test
