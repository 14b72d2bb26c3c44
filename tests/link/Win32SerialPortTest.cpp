// SPDX-License-Identifier: GPL-3.0-or-later
// The Win32 serial adapter under the link, against simulated instruments. The test
// runner (tests/windows/run-under-wine) maps every COM port before the program starts
// and puts a simulator with one fault each behind the first ones:
//   COM1 answers at address 0      COM4 sends one byte extra     COM7 /dev/null, no serial port
//   COM2 is silent                 COM5 answers 700 ms late      COM9, COM10 a null-modem pair
//   COM3 splits each reply in two  COM6 hangs up after 2 packets COM8, COM11..16 lead nowhere
#include "link/Win32SerialPort.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <array>
#include <memory>

#include "common/Clock.h"
#include "link/PortMap.h"
#include "link/SerialModule.h"
#include "link/Win32PortInspector.h"
#include "log/ErrorLogging.h"
#include "tools/instrument-sim/InstrumentSim.h"

namespace kestrane {
namespace {

enum Com : std::int16_t {
    kAnswers = 1, kSilent, kSplit, kExtraByte, kLate, kHangsUp, kNotSerial, kNowhere, kPairNear, kPairFar
};

class Win32LinkTest : public ::testing::Test {
protected:
    // One exchange of the probe at address 0: transmit status, receive status, reply.
    struct Exchange {
        std::int16_t sent = 0, received = 0;
        std::array<std::uint8_t, 3> reply{};
    };
    Exchange Probe() {
        Tx_Packet probe;
        probe.Command[0] = '?';
        Rx_Packet reply;
        Exchange result;
        result.sent = link.Transmit_Packet(probe);
        result.received = link.Receive_Packet(reply);
        result.reply = {reply.Command, reply.Data[0], reply.Data[1]};
        return result;
    }

    PortMap map;
    Win32SerialPort port{map};
    SteadyClock clock;
    ErrorLogging log{"."};
    SerialModule link{port, clock, log};
};

TEST_F(Win32LinkTest, RepliesAndFaultsGiveTheLinksStatus) {
    struct Row {
        const char* name;
        std::int16_t com;
        std::int16_t received;
        std::array<std::uint8_t, 3> reply;
    };
    const Row rows[] = {
        {"plain", kAnswers, LINK_OK, {0xFF, 0x00, 0xAA}},
        {"split in two pieces", kSplit, LINK_OK, {0xFF, 0x00, 0xAA}},
        {"one byte extra", kExtraByte, TOO_MANY_BYTES_RECEIVED, {0, 0, 0}},
        {"late by 700 ms", kLate, RECEIVE_TIMEOUT, {0, 0, 0}},
        {"silent", kSilent, RECEIVE_TIMEOUT, {0, 0, 0}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_EQ(link.Open_Port(row.com, kLineSettings), LINK_OK);
        const double start = clock.Now();
        const Exchange exchange = Probe();
        EXPECT_EQ(exchange.sent, LINK_OK);
        EXPECT_EQ(exchange.received, row.received);
        EXPECT_EQ(exchange.reply, row.reply);
        // The deadline is 0.5 s from the start of the call, and a timeout waits it out.
        if (row.received == RECEIVE_TIMEOUT) {
            EXPECT_GE(clock.Now() - start, SerialModule::kTimeout);
        }
        EXPECT_EQ(link.Close_Port(row.com), LINK_OK);
    }
}

TEST_F(Win32LinkTest, DiscoveryFindsTheInstrumentBehindItsComPort) {
    EXPECT_EQ(link.Find_Hardware(), kAnswers);
    EXPECT_EQ(link.Found_Address(), 0);
    link.Close_Port(kAnswers);
}

// What the system's answer to an exclusive open means. (Wine opens a serial device for
// more than one program, so "held by another program" is shown here by its error code.)
TEST(Win32Refusal, TheOpensAnswerInWords) {
    struct Row {
        unsigned long error;
        bool serial;
        PortRefusalKind kind;
        const char* reason;
    };
    const Row rows[] = {
        {ERROR_ACCESS_DENIED, false, PortRefusalKind::Busy, "busy: in use by another program"},
        {ERROR_SHARING_VIOLATION, false, PortRefusalKind::Busy, "busy: in use by another program"},
        {ERROR_FILE_NOT_FOUND, false, PortRefusalKind::NoDevice, "no such device"},
        {ERROR_PATH_NOT_FOUND, false, PortRefusalKind::NoDevice, "no such device"},
        {ERROR_SUCCESS, false, PortRefusalKind::NotSerial, "not a serial port"},
        {ERROR_SUCCESS, true, PortRefusalKind::NotOpened, "could not be opened, although it opens now"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.error);
        const PortRefusal refusal = Win32Refusal("COM3", row.error, row.serial);
        EXPECT_EQ(refusal.kind, row.kind);
        EXPECT_EQ(refusal.reason, row.reason);
        EXPECT_EQ(refusal.path, "COM3");
    }
    const PortRefusal other = Win32Refusal("COM3", ERROR_GEN_FAILURE, false);
    EXPECT_EQ(other.kind, PortRefusalKind::NotOpened);
    EXPECT_EQ(other.reason.rfind("could not be opened: ", 0), 0u) << other.reason;
    EXPECT_GT(other.reason.size(), std::string("could not be opened: ").size()) << "the system's own words";
}

TEST_F(Win32LinkTest, PortsWithoutASerialDeviceAreRefusedWithTheirReason) {
    Win32PortInspector inspector(map);
    // Windows answers "file not found" for a COM port without a device; Wine opens such a
    // port as a device without a line state.
    for (std::int16_t com : {kNotSerial, kNowhere}) {
        SCOPED_TRACE(com);
        EXPECT_EQ(link.Open_Port(com, kLineSettings), COULD_NOT_OPEN_PORT);
        const PortRefusal refusal = inspector.WhyNotOpened(com);
        EXPECT_TRUE(refusal.kind == PortRefusalKind::NotSerial || refusal.kind == PortRefusalKind::NoDevice)
            << refusal.reason;
        EXPECT_EQ(refusal.path, "COM" + std::to_string(com));
    }
    EXPECT_EQ(inspector.WhyNotOpened(kNotSerial).reason, "not a serial port");
    // A port named in the settings as absent, and a printer port's name.
    PortMap configured([](int port) -> std::optional<std::string> {
        if (port == 1) return std::string();
        if (port == 2) return std::string("LPT1");
        return std::nullopt;
    });
    Win32PortInspector configuredInspector(configured);
    EXPECT_EQ(configuredInspector.WhyNotOpened(1).kind, PortRefusalKind::NotMapped);
    const PortRefusalKind printer = configuredInspector.WhyNotOpened(2).kind;
    EXPECT_TRUE(printer == PortRefusalKind::NotSerial || printer == PortRefusalKind::NoDevice)
        << "a printer port is never taken for a serial port";
    Win32SerialPort printerPort(configured);
    ASSERT_TRUE(printerPort.SetCommPort(2));
    EXPECT_FALSE(printerPort.SetPortOpen(true));
}

TEST_F(Win32LinkTest, AHangUpIsTheDeviceGoneAndLaterExchangesFailAtOnce) {
    ASSERT_EQ(link.Open_Port(kHangsUp, kLineSettings), LINK_OK);
    EXPECT_EQ(Probe().received, LINK_OK);
    // The second packet is the last the device takes; then it is gone.
    Probe();
    for (int i = 0; i < 20 && !link.Device_Gone(); ++i) ::Sleep(50);
    EXPECT_EQ(link.State(), SerialModule::LinkState::Gone);
    EXPECT_FALSE(port.IsOpen()) << "the handle of a lost device is closed";
    // Failed at once, not timed out: no deadline is waited out for a device that has gone.
    const Exchange after = Probe();
    EXPECT_EQ(after.sent, COULD_NOT_TRANSMIT_PACKET);
    EXPECT_EQ(after.received, COULD_NOT_RECEIVE_PACKET);
    EXPECT_FALSE(link.Reconnect(kHangsUp, 0)) << "nothing answers at the port any more";
}

TEST_F(Win32LinkTest, BytesFromBeforeAnOpenAreGoneAndInputCountsWhatAWaitRead) {
    ASSERT_EQ(link.Open_Port(kAnswers, kLineSettings), LINK_OK);
    Tx_Packet probe;
    probe.Command[0] = '?';
    ASSERT_EQ(link.Transmit_Packet(probe), LINK_OK);
    ::Sleep(300);  // the reply has arrived, unread
    ASSERT_EQ(link.Close_Port(kAnswers), LINK_OK);
    ASSERT_EQ(link.Open_Port(kAnswers, kLineSettings), LINK_OK);
    EXPECT_EQ(port.InBufferCount(), 0);

    ASSERT_EQ(link.Transmit_Packet(probe), LINK_OK);
    // The wait reads the first byte; the count and the input still hold all three.
    port.WaitForInput(0.5);
    ::Sleep(100);
    EXPECT_EQ(port.InBufferCount(), 3);
    EXPECT_EQ(port.Input(), (std::vector<std::uint8_t>{0xFF, 0x00, 0xAA}));
    EXPECT_EQ(port.InBufferCount(), 0);
}

// The simulator built for Windows answers on one end of a null-modem pair; the link
// exchanges with it from the other, and every byte is the instrument's to decode.
TEST_F(Win32LinkTest, TheWindowsSimulatorAnswersAcrossANullModemPair) {
    sim::InstrumentSim instrument;
    std::string error;
    ASSERT_TRUE(instrument.Start("COM" + std::to_string(kPairFar), &error)) << error;
    ASSERT_EQ(link.Open_Port(kPairNear, kLineSettings), LINK_OK);
    const Exchange probe = Probe();
    EXPECT_EQ(probe.sent, LINK_OK);
    EXPECT_EQ(probe.received, LINK_OK);
    EXPECT_EQ(probe.reply, (std::array<std::uint8_t, 3>{0xFF, 0x00, 0xAA}));
    ASSERT_TRUE(instrument.WaitForPackets(1, 2.0));
    EXPECT_EQ(instrument.Packets()[0].bytes, (std::array<std::uint8_t, 7>{0, '?', 0, 0, 0, 0, 0}));
    EXPECT_EQ(link.Close_Port(kPairNear), LINK_OK);
    instrument.Stop();
}

}  // namespace
}  // namespace kestrane
