// The link's procedures against a scripted port and a clock that only moves when the
// link waits, so every deadline is exact and a full discovery costs no real time.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "instrument/InstrumentSettings.h"
#include "link/SerialModule.h"
#include "shell/ErrorLogging.h"
#include "tests/fakes/FakeClock.h"
#include "tests/fakes/FakeSerialPort.h"

namespace kestrane {
namespace {

using test::FakeClock;
using test::FakeSerialPort;
using Bytes = FakeSerialPort::Bytes;

class LinkTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder = std::filesystem::temp_directory_path() /
                 ("kestrane-link-" + std::to_string(::getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(folder);
        log.Open_Log_File((folder / "Tavrel.log").string());
    }
    void TearDown() override {
        log.Close_Log_File();
        std::filesystem::remove_all(folder);
    }

    // The log's lines after the date line, without their CR LF.
    std::vector<std::string> LogLines() {
        std::ifstream file(folder / "Tavrel.log", std::ios::binary);
        std::vector<std::string> lines;
        for (std::string line; std::getline(file, line);) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            lines.push_back(line);
        }
        if (!lines.empty()) lines.erase(lines.begin());
        return lines;
    }

    std::filesystem::path folder;
    FakeClock clock;
    FakeSerialPort port{clock};
    ErrorLogging log{"."};
    InstrumentSettings settings;
    SerialModule link{port, clock, log, settings};
};

// ---- Open_Port and Close_Port ----

TEST_F(LinkTest, OpenPortReportsTheFirstStepThatFails) {
    struct Case {
        const char* name;
        std::function<void(FakeSerialPort&)> fault;
        std::int16_t status;
    };
    const Case cases[] = {
        {"no fault", [](FakeSerialPort&) {}, LINK_OK},
        {"port selection", [](FakeSerialPort& p) { p.failSetCommPort = true; }, COULD_NOT_SET_PORT},
        {"line settings", [](FakeSerialPort& p) { p.failSettings = true; }, COULD_NOT_SET_PORT_SETTINGS},
        {"input mode", [](FakeSerialPort& p) { p.failInputMode = true; }, COULD_NOT_SET_PORT_SETTINGS},
        {"input length", [](FakeSerialPort& p) { p.failInputLen = true; }, COULD_NOT_SET_PORT_SETTINGS},
        {"open", [](FakeSerialPort& p) { p.unopenable.insert(3); }, COULD_NOT_OPEN_PORT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeClock caseClock;
        FakeSerialPort casePort(caseClock);
        SerialModule caseLink(casePort, caseClock, log, settings);
        c.fault(casePort);
        EXPECT_EQ(caseLink.Open_Port(3, kLineSettings), c.status);
        EXPECT_EQ(casePort.open.count(3), c.status == LINK_OK ? 1u : 0u);
        // An earlier failure stops before the open is even tried.
        const bool openTried = c.status == LINK_OK || c.status == COULD_NOT_OPEN_PORT;
        EXPECT_EQ(casePort.openAttempts[3], openTried ? 1 : 0);
    }
}

TEST_F(LinkTest, ClosePortClosesEvenWhenSelectingThePortFails) {
    ASSERT_EQ(link.Open_Port(3, kLineSettings), LINK_OK);
    EXPECT_EQ(link.Close_Port(3), LINK_OK);
    EXPECT_TRUE(port.open.empty());

    ASSERT_EQ(link.Open_Port(3, kLineSettings), LINK_OK);
    port.failSetCommPort = true;
    EXPECT_EQ(link.Close_Port(3), COULD_NOT_CLOSE_PORT);
    EXPECT_TRUE(port.open.empty()) << "the close is still attempted";
}

// ---- Transmit_Packet ----

TEST_F(LinkTest, TransmitWritesSevenBytesInWireOrder) {
    Tx_Packet packet;
    packet.Address = 2;
    packet.Command = {'P', 1};
    packet.Data = {0x00, 0x00, 0x75, 0x0C};
    EXPECT_EQ(link.Transmit_Packet(packet), LINK_OK);
    EXPECT_EQ(port.written, (Bytes{0x02, 0x50, 0x01, 0x00, 0x00, 0x75, 0x0C}));
}

TEST_F(LinkTest, TransmitOutcomes) {
    const Bytes probe{0x01, 0x3F, 0, 0, 0, 0, 0};
    struct Case {
        const char* name;
        std::function<void(FakeSerialPort&, double start)> script;
        std::int16_t status;
        Bytes written;
        double minElapsed, maxElapsed;
    };
    const Case cases[] = {
        {"queue drains within the deadline", [](FakeSerialPort& p, double t) { p.outQueueBusyUntil = t + 0.4; },
         LINK_OK, probe, 0.4, 0.45},
        {"queue never drains", [](FakeSerialPort& p, double t) { p.outQueueBusyUntil = t + 10; },
         TRANSMIT_BUFFER_NOT_EMPTY, {}, 0.5, 0.51},
        {"count reads fail, then the queue is empty", [](FakeSerialPort& p, double) { p.failOutCountReads = 3; },
         COULD_NOT_TRANSMIT_PACKET, probe, 0, 0.1},
        {"count reads fail until the deadline", [](FakeSerialPort& p, double) { p.failOutCountReads = 1 << 30; },
         TRANSMIT_BUFFER_NOT_EMPTY, {}, 0.5, 0.51},
        {"fourth write fails", [](FakeSerialPort& p, double) { p.failOutputAt = {3}; },
         COULD_NOT_TRANSMIT_PACKET, {0x01, 0x3F, 0, 0, 0, 0}, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeClock caseClock;
        FakeSerialPort casePort(caseClock);
        SerialModule caseLink(casePort, caseClock, log, settings);
        const double start = caseClock.now;
        c.script(casePort, start);
        Tx_Packet packet;
        packet.Address = 1;
        packet.Command[0] = '?';
        EXPECT_EQ(caseLink.Transmit_Packet(packet), c.status);
        EXPECT_EQ(casePort.written, c.written);
        EXPECT_GE(caseClock.now - start, c.minElapsed);
        EXPECT_LE(caseClock.now - start, c.maxElapsed);
    }
}

// ---- Receive_Packet ----

TEST_F(LinkTest, ReceiveOutcomes) {
    struct Arrival {
        double at;  // seconds after the call starts
        Bytes bytes;
    };
    struct Case {
        const char* name;
        std::vector<Arrival> arrivals;
        std::int16_t status;
        bool filled;
        Bytes waitingAfter;
    };
    const Bytes reply{0xFF, 0x00, 0xAA};
    const Case cases[] = {
        {"exactly three waiting", {{0, reply}}, LINK_OK, true, {}},
        {"three in two pieces", {{0.125, {0xFF}}, {0.375, {0x00, 0xAA}}}, LINK_OK, true, {}},
        {"third byte right at the deadline", {{0, {0xFF, 0x00}}, {0.5, {0xAA}}}, LINK_OK, true, {}},
        {"third byte after the deadline", {{0, {0xFF, 0x00}}, {0.5 + 1.0 / 64, {0xAA}}}, RECEIVE_TIMEOUT, false,
         {0xFF, 0x00}},
        {"two bytes only", {{0, {0xFF, 0x00}}}, RECEIVE_TIMEOUT, false, {0xFF, 0x00}},
        {"nothing", {}, RECEIVE_TIMEOUT, false, {}},
        {"four bytes", {{0, {0xFF, 0x00, 0xAA, 0x00}}}, TOO_MANY_BYTES_RECEIVED, false, {}},
        {"three, then one more before the read", {{0, {0xFF, 0x00}}, {0.25, {0xAA, 0x01}}},
         TOO_MANY_BYTES_RECEIVED, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeClock caseClock;
        FakeSerialPort casePort(caseClock);
        SerialModule caseLink(casePort, caseClock, log, settings);
        const double start = caseClock.now;
        for (const Arrival& a : c.arrivals) casePort.Arrive(a.bytes, start + a.at);

        Rx_Packet record;
        record.Command = 0x11;
        record.Data = {0x22, 0x33};
        EXPECT_EQ(caseLink.Receive_Packet(record), c.status);
        if (c.filled) {
            EXPECT_EQ(record.Command, 0xFF);
            EXPECT_EQ(record.Data[0], 0x00);
            EXPECT_EQ(record.Data[1], 0xAA);
        } else {
            EXPECT_EQ(record.Command, 0x11);
            EXPECT_EQ(record.Data[0], 0x22);
            EXPECT_EQ(record.Data[1], 0x33);
        }
        EXPECT_LE(caseClock.now - start, 0.51) << "a wait overshot its deadline";
        // Bytes still waiting at the end of the call (none is taken that was not read).
        caseClock.now = start + 0.5;
        EXPECT_EQ(casePort.Waiting(), c.waitingAfter);
    }
}

TEST_F(LinkTest, BytesLeftByATimeoutCountForTheNextReceive) {
    port.ArriveNow({0x56, 0x0C});
    Rx_Packet record;
    ASSERT_EQ(link.Receive_Packet(record), RECEIVE_TIMEOUT);
    port.ArriveNow({0x00});
    EXPECT_EQ(link.Receive_Packet(record), LINK_OK);
    EXPECT_EQ(record.Command, 0x56);
    EXPECT_EQ(record.Data[0], 0x0C);
}

TEST_F(LinkTest, ReceiveReadFailures) {
    port.ArriveNow({0xFF, 0x00, 0xAA});
    Rx_Packet record;
    record.Command = 0x11;

    port.failInCount = true;
    const double start = clock.now;
    EXPECT_EQ(link.Receive_Packet(record), COULD_NOT_RECEIVE_PACKET);
    EXPECT_EQ(clock.now, start) << "a failed count read returns at once";

    port.failInCount = false;
    port.failInput = true;
    EXPECT_EQ(link.Receive_Packet(record), COULD_NOT_RECEIVE_PACKET);
    EXPECT_EQ(record.Command, 0x11);
}

// ---- Find_Hardware ----

std::string Probe(int port, int address) {
    return "packet " + std::to_string(port) + ": 0" + std::to_string(address) + " 3F 00 00 00 00 00";
}

TEST_F(LinkTest, DiscoveryWithoutAnInstrumentClosesEveryPortAndStoresNothing) {
    settings.Set_Comm_Port(7);
    settings.Set_Device_Address(1);

    EXPECT_EQ(link.Find_Hardware(), 0);

    std::vector<std::string> expected;
    for (int p = 1; p <= 16; ++p)
        for (int a = 0; a <= 3; ++a) {
            expected.push_back("open " + std::to_string(p));
            expected.push_back(Probe(p, a));
            expected.push_back("close " + std::to_string(p));
        }
    EXPECT_EQ(port.events, expected);
    EXPECT_TRUE(port.open.empty());
    EXPECT_EQ(settings.Get_Comm_Port(), 7);
    EXPECT_EQ(settings.Get_Device_Address(), 1);
    EXPECT_TRUE(LogLines().empty());
}

TEST_F(LinkTest, DiscoveryFindsPort3Address2AndLogsIt) {
    port.responder = test::InstrumentAt(3, 2);

    EXPECT_EQ(link.Find_Hardware(), 3);

    std::vector<std::string> expected;
    for (int p = 1; p <= 3; ++p)
        for (int a = 0; a <= 3; ++a) {
            expected.push_back("open " + std::to_string(p));
            expected.push_back(Probe(p, a));
            if (p == 3 && a == 2) break;
            expected.push_back("close " + std::to_string(p));
        }
    EXPECT_EQ(port.events, expected);
    EXPECT_EQ(port.open, std::set<int>{3});
    EXPECT_EQ(settings.Get_Comm_Port(), 3);
    EXPECT_EQ(settings.Get_Device_Address(), 2);
    EXPECT_EQ(LogLines(), (std::vector<std::string>{"Connected to Com:  3", "Device Address:  2"}));
}

TEST_F(LinkTest, DiscoveryTriesAnUnopenablePortOncePerAddressAndNeverClosesIt) {
    port.unopenable = {1};
    port.responder = test::InstrumentAt(2, 0);

    EXPECT_EQ(link.Find_Hardware(), 2);
    EXPECT_EQ(port.openAttempts[1], 4);
    EXPECT_EQ(port.events, (std::vector<std::string>{"open 2", Probe(2, 0)}));
}

TEST_F(LinkTest, DiscoveryTakesTheLowestPortThenTheLowestAddress) {
    auto low = test::InstrumentAt(2, 3), high = test::InstrumentAt(5, 0);
    port.responder = [&](int p, const Bytes& packet) { return p == 2 ? low(p, packet) : high(p, packet); };

    EXPECT_EQ(link.Find_Hardware(), 2);
    EXPECT_EQ(settings.Get_Device_Address(), 3);
    EXPECT_EQ(port.openAttempts.count(5), 0u) << "port 5 is never opened";
}

TEST_F(LinkTest, DiscoveryRejectsWrongAndOverlongReplies) {
    const Bytes wrongReplies[] = {{0xFF, 0x00, 0xAB}, {0xFF, 0x00, 0xAA, 0x00}, {0xAA, 0x00, 0xFF}};
    for (const Bytes& wrong : wrongReplies) {
        SCOPED_TRACE(FakeSerialPort::Hex(wrong));
        FakeClock caseClock;
        FakeSerialPort casePort(caseClock);
        InstrumentSettings caseSettings;
        SerialModule caseLink(casePort, caseClock, log, caseSettings);
        auto real = test::InstrumentAt(4, 1);
        casePort.responder = [&](int p, const Bytes& packet) -> std::optional<Bytes> {
            if (p == 1 && packet[0] == 0) return wrong;
            return real(p, packet);
        };

        EXPECT_EQ(caseLink.Find_Hardware(), 4);
        EXPECT_EQ(caseSettings.Get_Device_Address(), 1);
        ASSERT_GE(casePort.events.size(), 3u);
        EXPECT_EQ(casePort.events[2], "close 1") << "the port is closed after a reply that does not count";
    }
}

TEST_F(LinkTest, DiscoveryFlushesStaleInputAndWaitsUpToTheDeadlineForTheReply) {
    port.ArriveNow({0x00});  // noise left in the input before the search
    port.responder = test::InstrumentAt(1, 0);
    port.replyDelay = 0.45;

    EXPECT_EQ(link.Find_Hardware(), 1);
    EXPECT_EQ(settings.Get_Device_Address(), 0);
}

}  // namespace
}  // namespace kestrane
