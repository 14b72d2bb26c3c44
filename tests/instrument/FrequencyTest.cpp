// SPDX-License-Identifier: GPL-3.0-or-later
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "common/RuntimeError.h"
#include "tests/instrument/InstrumentFixture.h"

namespace kestrane::test {
namespace {

// "P0", "P1", "N" or "L" for each packet from `from` on, joined by blanks.
std::string Kinds(const FakeSerialPort& port, std::size_t from = 0) {
    // The second byte is the packet kind, and for 'P' the third is the PLL number, written as a
    // digit.
    std::string text;
    for (std::size_t i = from; i < port.packets.size(); ++i) {
        const Bytes& p = port.packets[i];
        if (!text.empty()) text += ' ';
        text += static_cast<char>(p[1]);
        if (p[1] == 'P') text += std::to_string(p[2]);
    }
    return text;
}

using FrequencyTest = InstrumentTest;

// Each row traces one frequency through the plan: t = PLL 1 − f, N = t / 100,000 rounded down, B =
// N / 64 and A = N − 64 · B. For 2,000,000 Hz: t = 748,000,000, N = 7480, B = 116 and A = 7480 −
// 7424 = 56.
TEST_F(FrequencyTest, WorkedPlansGiveTheirCountersWordAndBytes) {
    struct Row {
        std::int32_t f;
        std::int16_t spur;
        float error;
        std::int32_t pll1, t;
        std::int16_t n, b, a;
        double nco;
        std::int32_t word;
        const char* ncoBytes;
    };
    // The rows fit F_NCO = 10,700,000 × t / (N × 100,000), so F_NCO is exactly 10.7 MHz when t is
    // a multiple of 100 kHz. For 123,456,789 Hz it is 10,700,000 × 626,543,211 / 626,500,000 =
    // 10,700,738.0011. With an error of 0.1, t becomes 750,000,000 − 123,580,246, that is f raised
    // by 0.1 %.
    const Row rows[] = {
        {2'000'000, kTrue, 0.0f, 750'000'000, 748'000'000, 7480, 116, 56, 10'700'000.0, 1'148'903'752, "44 7A E1 48"},
        {123'456'789, kTrue, 0.0f, 750'000'000, 626'543'211, 6265, 97, 57, 10'700'738.0011, 1'148'982'994,
         "44 7C 16 D2"},
        {150'000'000, kTrue, 0.0f, 740'000'000, 590'000'000, 5900, 92, 12, 10'700'000.0, 1'148'903'752, "44 7A E1 48"},
        {150'000'000, kFalse, 0.0f, 750'000'000, 600'000'000, 6000, 93, 48, 10'700'000.0, 1'148'903'752,
         "44 7A E1 48"},
        {248'000'001, kTrue, 0.0f, 740'000'000, 491'999'999, 4919, 76, 55, 10'702'175.2171, 1'149'137'314,
         "44 7E 71 A2"},
        {123'456'789, kTrue, 0.1f, 750'000'000, 626'419'754, 6264, 97, 56, 10'700'337.4326, 1'148'939'983,
         "44 7B 6E CF"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.f << " spur " << row.spur << " error " << row.error);
        const std::int32_t pll1 = TavrelHardware::Choose_PLL1_Frequency(row.f, row.spur);
        const FrequencyPlan plan = TavrelHardware::Plan_Frequency(row.f, pll1, kTrue, row.error);
        EXPECT_EQ(plan.pll1Frequency, row.pll1);
        EXPECT_EQ(plan.t, row.t);
        EXPECT_EQ(plan.pll0.N, row.n);
        EXPECT_EQ(plan.pll0.B, row.b);
        EXPECT_EQ(plan.pll0.A, row.a);
        EXPECT_NEAR(plan.ncoFrequency, row.nco, 5e-5);
        EXPECT_EQ(TavrelHardware::NCO_Tuning_Word(plan.ncoFrequency), row.word);

        // The procedure sends exactly what the plan says.
        settings.Set_Spur_Avoidance(row.spur);
        settings.Set_Frequency_Error(row.error);
        const std::size_t first = port.packets.size();
        // The procedure reads spur avoidance and frequency error from settings, so both are set
        // before it runs. Its first two packets are PLL 0 and the NCO word.
        hardware.Set_Tavrel_Frequency(row.f);
        ASSERT_GE(port.packets.size(), first + 2);
        // After the address and kind bytes, the PLL 0 packet carries B and A as its last two
        // bytes.
        const Bytes pll0{0x00, 0x50, 0x00, 0x00, 0x00, static_cast<std::uint8_t>(row.b),
                         static_cast<std::uint8_t>(row.a)};
        EXPECT_EQ(port.packets[first], pll0);
        EXPECT_EQ(FakeSerialPort::Hex(port.packets[first + 1]), std::string("00 4E 43 ") + row.ncoBytes);
        EXPECT_EQ(settings.Get_Frequency(), row.f);
        EXPECT_EQ(settings.PLL1_Frequency(), row.pll1);
    }
    // No row brings up an error box.
    EXPECT_TRUE(dialogs.shown.empty());
}

TEST_F(FrequencyTest, FirstFrequencyAfterStartSendsPll0NcoPll1AndLevel) {
    // The first frequency after start also programs PLL 1, which has not been sent yet, and the
    // level. The level's DAC value depends on frequency: it is 2764 here and 2756 at 150 MHz
    // below.
    hardware.Set_Tavrel_Frequency(123'456'789);
    EXPECT_EQ(Sent(), (std::vector<std::string>{"00 50 00 00 00 61 39", "00 4E 43 44 7C 16 D2",
                                                "00 50 01 00 00 75 0C", "00 4C 00 00 00 0A CC"}));
    EXPECT_EQ(settings.Get_Level_DAC(), 2764);
    EXPECT_TRUE(LogLines().empty());
}

TEST_F(FrequencyTest, EveryPacketCarriesTheDeviceAddress) {
    // The device address goes in the first byte of every packet, whichever procedure sends it.
    settings.Set_Device_Address(3);
    hardware.Set_Tavrel_Frequency(2'000'000);
    hardware.Set_Level(-1.0f);
    std::int16_t a, b, c;
    hardware.Tavrel_Status(a, b, c);
    (void)hardware.Get_Firmware_Version();
    ASSERT_EQ(port.packets.size(), 7u);
    for (const Bytes& packet : port.packets) EXPECT_EQ(packet[0], 3) << FakeSerialPort::Hex(packet);
}

// With avoidance on, PLL 1 moves to 740 MHz for 149–151 MHz, 186.5–188.5 MHz and from 248,000,001
// Hz up, band ends included. Elsewhere, or with avoidance off, it stays at 750 MHz.
TEST_F(FrequencyTest, Pll1ChoiceFollowsTheSpurBands) {
    struct Row {
        std::int32_t f;
        std::int16_t spur;
        std::int32_t pll1;
    };
    const Row rows[] = {
        {148'999'999, kTrue, 750'000'000}, {149'000'000, kTrue, 740'000'000}, {150'000'000, kTrue, 740'000'000},
        {151'000'000, kTrue, 740'000'000}, {151'000'001, kTrue, 750'000'000}, {186'499'999, kTrue, 750'000'000},
        {186'500'000, kTrue, 740'000'000}, {188'500'000, kTrue, 740'000'000}, {188'500'001, kTrue, 750'000'000},
        {248'000'000, kTrue, 750'000'000}, {248'000'001, kTrue, 740'000'000}, {250'000'000, kTrue, 740'000'000},
        {1'000'000, kTrue, 750'000'000},
        // Off is anything but exactly -1.
        {150'000'000, kFalse, 750'000'000}, {187'000'000, kFalse, 750'000'000}, {249'000'000, kFalse, 750'000'000},
        {150'000'000, 1, 750'000'000}, {250'000'000, -2, 750'000'000},
    };
    for (const Row& row : rows) {
        settings.Set_Spur_Avoidance(row.spur);
        hardware.Set_Tavrel_Frequency(row.f);
        EXPECT_EQ(settings.PLL1_Frequency(), row.pll1) << row.f << " spur " << row.spur;
    }
}

TEST_F(FrequencyTest, Pll1IsSentOnlyWhenItsChoiceChanges) {
    struct Step {
        const char* what;
        std::int16_t spur;
        std::int32_t f;
        const char* sent;
    };
    // PLL 1 is resent only when its choice differs from the one last programmed. Entering the band
    // switches it to 740 MHz, and switching avoidance off brings it back to 750 MHz.
    const Step steps[] = {
        {"first frequency", kTrue, 148'999'999, "P0 N P1 L"},
        {"into the band", kTrue, 149'000'000, "P0 N P1 L"},
        {"within the band", kTrue, 149'000'001, "P0 N L"},
        {"same frequency again", kTrue, 149'000'001, "P0 N L"},
        {"spur avoidance switched off", kFalse, 149'000'001, "P0 N P1 L"},
        {"same again, avoidance off", kFalse, 150'000'000, "P0 N L"},
    };
    for (const Step& step : steps) {
        const std::size_t first = port.packets.size();
        settings.Set_Spur_Avoidance(step.spur);
        hardware.Set_Tavrel_Frequency(step.f);
        EXPECT_EQ(Kinds(port, first), step.sent) << step.what;
    }
    // The PLL 1 packets carry 750 MHz (B 117, A 12), then 740 MHz (B 115, A 40), then 750 MHz.
    std::vector<std::string> pll1;
    for (const Bytes& p : port.packets)
        if (p[1] == 'P' && p[2] == 1) pll1.push_back(FakeSerialPort::Hex(p));
    EXPECT_EQ(pll1, (std::vector<std::string>{"00 50 01 00 00 75 0C", "00 50 01 00 00 73 28", "00 50 01 00 00 75 0C"}));

    // A new search for the instrument resets the settings but not the PLL 1 last programmed.
    settings.Initialize_Hardware_Settings();
    const std::size_t first = port.packets.size();
    // 2 MHz chooses 750 MHz, the PLL 1 last sent, so no PLL 1 packet follows.
    hardware.Set_Tavrel_Frequency(2'000'000);
    EXPECT_EQ(Kinds(port, first), "P0 N L");
}

TEST_F(FrequencyTest, FrequencyIsNotLimited) {
    // A frequency far below the instrument's range is still planned and sent: t = 749,999,990
    // gives N = 7499 after rounding down, which is 117 × 64 + 11.
    const std::int32_t pll1 = TavrelHardware::Choose_PLL1_Frequency(10, kTrue);
    const FrequencyPlan plan = TavrelHardware::Plan_Frequency(10, pll1, kTrue, 0.0f);
    EXPECT_EQ(plan.pll1Frequency, 750'000'000);
    EXPECT_EQ(plan.t, 749'999'990);
    EXPECT_EQ(plan.pll0.N, 7499);
    EXPECT_EQ(plan.pll0.B, 117);
    EXPECT_EQ(plan.pll0.A, 11);

    hardware.Set_Tavrel_Frequency(10);
    EXPECT_EQ(settings.Get_Frequency(), 10);
    EXPECT_EQ(Kinds(port), "P0 N P1 L");
    EXPECT_TRUE(dialogs.shown.empty());
}

// Divide_Ratio floors toward minus infinity at both steps, so A stays in 0..63 even for negative
// input. For example, −100,001 Hz gives N = −2, B = −1 and A = −2 + 64 = 62.
TEST(DivideRatio, RoundsDownAndSplitsIntoBAndA) {
    struct Row {
        std::int32_t hz;
        std::int16_t n, b, a;
    };
    // Traced for the lowest 32-bit value: −2,147,483,648 / 100,000 floors to −21,475, which floors
    // to −336 when divided by 64, leaving A = −21,475 + 21,504 = 29.
    const Row rows[] = {
        {750'000'000, 7500, 117, 12}, {740'000'000, 7400, 115, 40}, {749'999'990, 7499, 117, 11},
        {6'399'999, 63, 0, 63},       {6'400'000, 64, 1, 0},        {99'999, 0, 0, 0},
        {-1, -1, -1, 63},             {-100'000, -1, -1, 63},       {-100'001, -2, -1, 62},
        {-6'400'000, -64, -1, 0},     {-50'000'000, -500, -8, 12},  {std::numeric_limits<std::int32_t>::min(), -21475, -336, 29},
    };
    for (const Row& row : rows) {
        const DivideRatio ratio = TavrelHardware::Divide_Ratio(row.hz);
        EXPECT_EQ(ratio.N, row.n) << row.hz;
        EXPECT_EQ(ratio.B, row.b) << row.hz;
        EXPECT_EQ(ratio.A, row.a) << row.hz;
    }
}

TEST_F(FrequencyTest, FrequencyErrorAppliesOnlyWhileCalibrationIsExactlyOn) {
    struct Row {
        std::int16_t calState;
        std::int32_t t;
        const char* ncoPacket;
    };
    // Only kTrue applies the error; kFalse and 1 leave t at 750,000,000 − 123,456,789.
    const Row rows[] = {
        {kTrue, 626'419'754, "00 4E 43 44 7B 6E CF"},
        {kFalse, 626'543'211, "00 4E 43 44 7C 16 D2"},
        {1, 626'543'211, "00 4E 43 44 7C 16 D2"},
    };
    settings.Set_Frequency_Error(0.1f);
    for (const Row& row : rows) {
        // Plan_Frequency takes the calibration state as a parameter, while the procedure reads it
        // from settings; the NCO packet shows they agree.
        EXPECT_EQ(TavrelHardware::Plan_Frequency(123'456'789, 750'000'000, row.calState, 0.1f).t, row.t)
            << row.calState;
        settings.Set_Cal_State(row.calState);
        const std::size_t first = port.packets.size();
        hardware.Set_Tavrel_Frequency(123'456'789);
        ASSERT_GT(port.packets.size(), first + 1);
        EXPECT_EQ(FakeSerialPort::Hex(port.packets[first + 1]), row.ncoPacket) << row.calState;
    }
}

// Both PLL 1 choices are multiples of 100 kHz, so for every frequency on the 100 kHz grid t has no
// remainder and the NCO sits at exactly 10.7 MHz.
TEST_F(FrequencyTest, WholeMultiplesOf100kHzGiveTheSameTuningWord) {
    for (std::int16_t spur : {kTrue, kFalse}) {
        for (std::int32_t f = 1'000'000; f <= 250'000'000; f += 100'000) {
            const std::int32_t pll1 = TavrelHardware::Choose_PLL1_Frequency(f, spur);
            const FrequencyPlan plan = TavrelHardware::Plan_Frequency(f, pll1, kTrue, 0.0f);
            ASSERT_EQ(plan.ncoFrequency, 10'700'000.0) << f;
            ASSERT_EQ(TavrelHardware::NCO_Tuning_Word(plan.ncoFrequency), 1'148'903'752) << f;
        }
    }
}

TEST_F(FrequencyTest, TransmitFailuresAreLoggedAndTheSequenceGoesOn) {
    // The whole 'N' packet (bytes 7..13 of the run) fails to go out: 904.
    for (int i = 7; i < 14; ++i) port.failOutputAt.insert(i);
    hardware.Set_Tavrel_Frequency(123'456'789);
    // Only the failing packet is lost and logged, under the NCO procedure; PLL 1 and the level
    // still go out.
    EXPECT_EQ(Kinds(port), "P0 P1 L");
    EXPECT_EQ(LogLines(), std::vector<std::string>{"Set_NCO_Frequency:COULD_NOT_TRANSMIT_PACKET"});
    EXPECT_TRUE(dialogs.shown.empty());
}

TEST_F(FrequencyTest, StalledOutputLogsEveryPacketAndStillCountsPll1AsProgrammed) {
    // With the output queue stalled, each packet is skipped and logged under the procedure that
    // tried to send it, and nothing reaches the port.
    StallOutputQueue();
    hardware.Set_Tavrel_Frequency(150'000'000);
    EXPECT_TRUE(port.packets.empty());
    EXPECT_EQ(LogLines(), (std::vector<std::string>{
                              "Update_PLL:TRANSMIT_BUFFER_NOT_EMPTY", "Set_NCO_Frequency:TRANSMIT_BUFFER_NOT_EMPTY",
                              "Update_PLL:TRANSMIT_BUFFER_NOT_EMPTY", "Set_Level:TRANSMIT_BUFFER_NOT_EMPTY"}));
    EXPECT_EQ(settings.Get_Level_DAC(), 2756);  // stored although never sent

    // PLL 1 is not sent again until its choice changes.
    port.outQueueCounts.clear();
    hardware.Set_Tavrel_Frequency(150'000'001);
    // 150,000,001 Hz makes the same PLL 1 choice as 150,000,000 Hz, so PLL 1 is not resent even
    // though its packet never went out.
    EXPECT_EQ(Kinds(port), "P0 N L");
}

TEST_F(FrequencyTest, RunTimeErrorsAreReportedByTheProcedureThatHandlesThem) {
    struct Row {
        const char* what;
        std::int32_t f;
        std::int16_t calState;
        const char* sent;
        std::vector<std::string> boxes;  // "title|text"
    };
    // Traced with PLL 1 at 750 MHz. 749,950,000 Hz leaves t = 50,000 and N = 0. 749,800,001 Hz
    // leaves t = 199,999 and N = 1, so F_NCO = 10,700,000 × 199,999 / 100,000. 800,000,000 Hz
    // leaves t = −50,000,000, N = −500 and B = −8.
    const Row rows[] = {
        // t = 50,000 gives N = 0, and F_NCO divides by it.
        {"zero divide ratio", 749'950'000, kFalse, "", {"Set_Tavrel_Frequency|Error:Division by zero"}},
        // N = 1 gives F_NCO = 21,399,893 Hz, whose word does not fit 31 bits: the NCO
        // reports it, and the PLL 1 and level packets still go out.
        {"tuning word too large", 749'800'001, kFalse, "P0 P1 L", {"Set_NCO_Frequency|Error:Overflow"}},
        // Negative t gives a negative B, which has no packet byte.
        {"negative PLL 0", 800'000'000, kFalse, "", {"Set_Tavrel_Frequency|Error:Overflow"}},
        // t does not fit 32 bits, in integer and in double arithmetic alike.
        {"t out of range, calibration off", std::numeric_limits<std::int32_t>::min(), kFalse, "",
         {"Set_Tavrel_Frequency|Error:Overflow"}},
        {"t out of range, calibration on", std::numeric_limits<std::int32_t>::min(), kTrue, "",
         {"Set_Tavrel_Frequency|Error:Overflow"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Each row starts as the first frequency after start.
        TavrelHardware fresh(settings, link, log, dialogs);
        settings.Initialize_Hardware_Settings();
        settings.Set_Spur_Avoidance(kFalse);
        settings.Set_Cal_State(row.calState);
        port.packets.clear();
        dialogs.shown.clear();

        fresh.Set_Tavrel_Frequency(row.f);
        // A failure in the plan sends nothing. A failure inside Set_NCO_Frequency is reported
        // there, and the rest of the sequence still runs.
        EXPECT_EQ(Kinds(port), row.sent);
        std::vector<std::string> boxes;
        for (const auto& box : dialogs.shown) {
            boxes.push_back(box.title + "|" + box.text);
            // Error boxes carry no icon.
            EXPECT_EQ(box.icon, MessageIcon::None);
        }
        EXPECT_EQ(boxes, row.boxes);
        // The frequency and the PLL 1 choice are stored before anything can fail.
        EXPECT_EQ(settings.Get_Frequency(), row.f);
        EXPECT_EQ(settings.PLL1_Frequency(), 750'000'000);
    }
}

TEST_F(FrequencyTest, NcoProcedureSendsTheWordOrReportsItsOwnError) {
    // 10.7 MHz gives the same packet as the worked plans.
    hardware.Set_NCO_Frequency(10'700'000.0);
    EXPECT_EQ(Sent(), std::vector<std::string>{"00 4E 43 44 7A E1 48"});

    // A negative, too large or NaN frequency brings up a box titled by the NCO procedure and sends
    // nothing.
    for (double bad : {-1.0, 3e7, std::numeric_limits<double>::quiet_NaN()}) {
        dialogs.shown.clear();
        hardware.Set_NCO_Frequency(bad);
        EXPECT_EQ(BoxTitles(), std::vector<std::string>{"Set_NCO_Frequency"}) << bad;
    }
    EXPECT_EQ(port.packets.size(), 1u);
}

TEST_F(FrequencyTest, CounterStoreChecksThePllNumber) {
    // Counts beyond what any frequency reaches still split into high and low byte.
    TavrelHardwareInternals::SetB(hardware, 300, 1);
    TavrelHardwareInternals::SetA(hardware, 7, 1);
    TavrelHardwareInternals::Update(hardware, 1);
    EXPECT_EQ(Sent(), std::vector<std::string>{"00 50 01 00 01 2C 07"});

    // PLL numbers −1 and 2 make all three calls throw RuntimeError, with SetB's kind shown as
    // SubscriptOutOfRange, and none of them sends a packet.
    for (std::int16_t pll : {-1, 2}) {
        try {
            TavrelHardwareInternals::SetB(hardware, 1, pll);
            ADD_FAILURE() << "no error for PLL " << pll;
        } catch (const RuntimeError& e) {
            EXPECT_EQ(e.Kind(), ErrorKind::SubscriptOutOfRange);
        }
        EXPECT_THROW(TavrelHardwareInternals::SetA(hardware, 1, pll), RuntimeError);
        EXPECT_THROW(TavrelHardwareInternals::Update(hardware, pll), RuntimeError);
    }
    EXPECT_EQ(port.packets.size(), 1u);
}

}  // namespace
}  // namespace kestrane::test
