// SPDX-License-Identifier: GPL-3.0-or-later
// The link's procedures against a scripted port and a clock that only moves when the
// link waits, so every deadline is exact and a full discovery costs no real time.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "link/SerialModule.h"
#include "log/ErrorLogging.h"
#include "tests/fakes/FakeClock.h"
#include "tests/fakes/FakeSerialPort.h"

namespace kestrane {
namespace {

using test::FakeClock;
using test::FakeSerialPort;
using Bytes = FakeSerialPort::Bytes;

// The members are declared clock first, so the fake port and the link are built after the clock
// they are handed. The link reports to the log opened in SetUp.
class LinkTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id plus the test name keep parallel runs and different tests out of each
        // other's folders.
        folder = std::filesystem::temp_directory_path() /
                 ("kestrane-link-" + std::to_string(::getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(folder);
        log.Open_Log_File((folder / "Tavrel.log").string());
    }
    void TearDown() override {
        // The log file is closed before its folder is deleted.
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
    SerialModule link{port, clock, log};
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
    // Each case builds its own clock, port and link, so one case's fault flags cannot leak into
    // the next; only the log is shared.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeClock caseClock;
        FakeSerialPort casePort(caseClock);
        SerialModule caseLink(casePort, caseClock, log);
        c.fault(casePort);
        EXPECT_EQ(caseLink.Open_Port(3, kLineSettings), c.status);
        EXPECT_EQ(casePort.open.count(3), c.status == LINK_OK ? 1u : 0u);
        // An earlier failure stops before the open is even tried.
        const bool openTried = c.status == LINK_OK || c.status == COULD_NOT_OPEN_PORT;
        // openAttempts counts open calls per port. Zero proves that the earlier failing step
        // returned before any open was tried.
        EXPECT_EQ(casePort.openAttempts[3], openTried ? 1 : 0);
    }
}

// The second half makes port selection fail during the close. The status reports the failure, yet
// the fake's open set is emptied, so the close is not skipped.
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
    // Wire order is the address, the two command bytes, then the four data bytes, with nothing
    // added: 2, 'P' (0x50), 1, 00 00 75 0C.
    Tx_Packet packet;
    packet.Address = 2;
    packet.Command = {'P', 1};
    packet.Data = {0x00, 0x00, 0x75, 0x0C};
    EXPECT_EQ(link.Transmit_Packet(packet), LINK_OK);
    EXPECT_EQ(port.written, (Bytes{0x02, 0x50, 0x01, 0x00, 0x00, 0x75, 0x0C}));
}

TEST_F(LinkTest, TransmitOutcomes) {
    // The seven bytes for address 1 and command '?' (0x3F), with the second command byte and all
    // data left at zero.
    const Bytes probe{0x01, 0x3F, 0, 0, 0, 0, 0};
    struct Case {
        const char* name;
        std::function<void(FakeSerialPort&, double start)> script;
        std::int16_t status;
        Bytes written;
        double minElapsed, maxElapsed;
    };
    // Before writing, the link waits up to 0.5 s for the output queue to empty. A drain at 0.4 s
    // lets the packet out; a queue that never drains, or count reads that keep failing, writes
    // nothing and ends at the deadline. Three failed count reads followed by an empty queue still
    // write the packet, but the result reports the failure.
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
        SerialModule caseLink(casePort, caseClock, log);
        const double start = caseClock.now;
        c.script(casePort, start);
        Tx_Packet packet;
        packet.Address = 1;
        packet.Command[0] = '?';
        EXPECT_EQ(caseLink.Transmit_Packet(packet), c.status);
        EXPECT_EQ(casePort.written, c.written);
        // The fake clock moves only when the link waits, so elapsed time measures exactly what the
        // link chose to wait.
        EXPECT_GE(caseClock.now - start, c.minElapsed);
        EXPECT_LE(caseClock.now - start, c.maxElapsed);
    }
}

TEST_F(LinkTest, TransmitWaitFollowsTheQueue) {
    // The wait for an empty output queue sees a fast drain within a fraction of a
    // millisecond, and on a line of known speed sleeps until the last queued byte should
    // be starting, so a slow line is not overshot by whole polling slices.
    struct Case {
        const char* name;
        const char* lineSettings;  // the link is opened with these; nullptr: never opened
        std::deque<int> counts;    // successive output counts, then:
        double busyFor;            // one byte queued this long after the call starts
        double minElapsed, maxElapsed;
    };
    // A byte's time is its bits over the baud rate. At 19200 with 8N1 a byte is 10 bits, so two
    // bytes take 0.02/19.2 s, about 1.04 ms. At 9600 with even parity a byte is 11 bits, about
    // 1.15 ms. With two bytes queued, the link waits one byte's time.
    const Case cases[] = {
        {"never opened, queue empties after 0.25 ms", nullptr, {}, 0.00025, 0.00025, 0.0004},
        {"19200 baud, queue empties after 0.25 ms", kLineSettings, {}, 0.00025, 0.00025, 0.0004},
        // 0.1 ms, then 6 bytes' time capped at 2 ms, then 2 bytes' time, then 0.1 ms.
        {"19200 baud, a packet leaving at line speed", kLineSettings, {7, 7, 3, 1}, 0, 0.0001 + 0.002 + 0.02 / 19.2 + 0.0001,
         0.0001 + 0.002 + 0.02 / 19.2 + 0.0001 + 1e-9},
        {"9600 baud with parity: 11 bits a byte", "9600, E, 8, 1", {2, 2}, 0, 0.0001 + 0.011 / 9.6,
         0.0001 + 0.011 / 9.6 + 1e-9},
        {"never opened, queue takes 10 ms: slices double up to 2 ms", nullptr, {}, 0.010, 0.010, 0.0112},
        {"300 baud, last byte takes 10 ms: slices double up to 2 ms", "300, N, 8, 1", {}, 0.010, 0.010, 0.0112},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeClock caseClock;
        FakeSerialPort casePort(caseClock);
        SerialModule caseLink(casePort, caseClock, log);
        if (c.lineSettings) {
            ASSERT_EQ(caseLink.Open_Port(3, c.lineSettings), LINK_OK);
        }
        const double start = caseClock.now;
        casePort.outQueueCounts = c.counts;
        casePort.outQueueBusyUntil = start + c.busyFor;
        Tx_Packet packet;
        packet.Address = 1;
        packet.Command[0] = '?';
        EXPECT_EQ(caseLink.Transmit_Packet(packet), LINK_OK);
        EXPECT_EQ(casePort.written.size(), 7u);
        // The 1e-9 slack absorbs floating-point rounding in the summed sleeps.
        EXPECT_GE(caseClock.now - start, c.minElapsed - 1e-9);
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
    // Receive waits up to 0.5 s for exactly three bytes. A third byte at exactly 0.5 s still
    // counts; one 1/64 s later does not. After a timeout the partial bytes stay queued. More than
    // three bytes gives TOO_MANY_BYTES_RECEIVED, and nothing is left queued.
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
        SerialModule caseLink(casePort, caseClock, log);
        const double start = caseClock.now;
        for (const Arrival& a : c.arrivals) casePort.Arrive(a.bytes, start + a.at);

        // The record is filled with markers so the test can tell whether a failed receive left it
        // untouched.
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

// A timeout keeps its two bytes queued, so the next receive joins them with one new byte into a
// full reply.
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
    // A failed count read ends the call with the clock unmoved.
    EXPECT_EQ(clock.now, start) << "a failed count read returns at once";

    port.failInCount = false;
    port.failInput = true;
    // When reading the bytes fails, the record keeps its earlier command.
    EXPECT_EQ(link.Receive_Packet(record), COULD_NOT_RECEIVE_PACKET);
    EXPECT_EQ(record.Command, 0x11);
}

// ---- Find_Hardware ----

std::string Probe(int port, int address) {
    return "packet " + std::to_string(port) + ": 0" + std::to_string(address) + " 3F 00 00 00 00 00";
}

// Discovery tries ports 1 to 16 and, on each, addresses 0 to 3. It reopens the port for every
// address and closes it after an unanswered probe: 64 open, probe and close triples. Nothing is
// logged when nothing answers.
TEST_F(LinkTest, DiscoveryWithoutAnInstrumentClosesEveryPortAndLogsNothing) {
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
            // A first answer is confirmed by a second probe at the same address, and the port is
            // then left open, not closed.
            if (p == 3 && a == 2) {
                expected.push_back(Probe(p, a));  // the confirmation
                break;
            }
            expected.push_back("close " + std::to_string(p));
        }
    EXPECT_EQ(port.events, expected);
    EXPECT_EQ(port.open, std::set<int>{3});
    EXPECT_EQ(link.Found_Address(), 2);
    EXPECT_EQ(LogLines(), (std::vector<std::string>{"Connected to Com:  3", "Device Address:  2"}));
}

// Port 1 fails to open at each of its four addresses. That makes four attempts, no recorded events
// and no close, and the search goes on to port 2.
TEST_F(LinkTest, DiscoveryTriesAnUnopenablePortOncePerAddressAndNeverClosesIt) {
    port.unopenable = {1};
    port.responder = test::InstrumentAt(2, 0);

    EXPECT_EQ(link.Find_Hardware(), 2);
    EXPECT_EQ(port.openAttempts[1], 4);
    EXPECT_EQ(port.events, (std::vector<std::string>{"open 2", Probe(2, 0), Probe(2, 0)}));
}

TEST_F(LinkTest, DiscoveryTakesTheLowestPortThenTheLowestAddress) {
    auto low = test::InstrumentAt(2, 3), high = test::InstrumentAt(5, 0);
    port.responder = [&](int p, const Bytes& packet) { return p == 2 ? low(p, packet) : high(p, packet); };

    EXPECT_EQ(link.Find_Hardware(), 2);
    EXPECT_EQ(link.Found_Address(), 3);
    // The search stops at the first confirmed instrument, so a higher port is never touched.
    EXPECT_EQ(port.openAttempts.count(5), 0u) << "port 5 is never opened";
}

TEST_F(LinkTest, DiscoveryRejectsWrongAndOverlongReplies) {
    // A wrong last byte, an extra fourth byte, and the right bytes in the wrong order are each
    // given at port 1, address 0. Each must be rejected, port 1 closed, and the instrument at port
    // 4, address 1 still found.
    const Bytes wrongReplies[] = {{0xFF, 0x00, 0xAB}, {0xFF, 0x00, 0xAA, 0x00}, {0xAA, 0x00, 0xFF}};
    for (const Bytes& wrong : wrongReplies) {
        SCOPED_TRACE(FakeSerialPort::Hex(wrong));
        FakeClock caseClock;
        FakeSerialPort casePort(caseClock);
        SerialModule caseLink(casePort, caseClock, log);
        auto real = test::InstrumentAt(4, 1);
        casePort.responder = [&](int p, const Bytes& packet) -> std::optional<Bytes> {
            if (p == 1 && packet[0] == 0) return wrong;
            return real(p, packet);
        };

        EXPECT_EQ(caseLink.Find_Hardware(), 4);
        EXPECT_EQ(caseLink.Found_Address(), 1);
        ASSERT_GE(casePort.events.size(), 3u);
        EXPECT_EQ(casePort.events[2], "close 1") << "the port is closed after a reply that does not count";
    }
}

TEST_F(LinkTest, DiscoveryFlushesStaleInputAndWaitsUpToTheDeadlineForTheReply) {
    // The stray byte must be flushed before probing; otherwise it and the three reply bytes would
    // make four. The 0.45 s reply falls inside the 0.5 s deadline.
    port.ArriveNow({0x00});  // noise left in the input before the search
    port.responder = test::InstrumentAt(1, 0);
    port.replyDelay = 0.45;

    EXPECT_EQ(link.Find_Hardware(), 1);
    EXPECT_EQ(link.Found_Address(), 0);
}

// A reply that comes after its probe's deadline lands in the wait of the next address.
// Only an answer that a second probe at the same address confirms counts, so a late
// instrument is found at its own address or not at all.
TEST_F(LinkTest, ALateReplyNeverNamesAWrongAddress) {
    struct Row {
        double delay;      // seconds from probe to reply
        std::int16_t port;  // what the search returns
        std::vector<std::string> port1;  // the events on port 1
    };
    // Port 1 tried at every address, with this many probes at each.
    auto attempts = [](std::vector<int> probes) {
        std::vector<std::string> events;
        for (int a = 0; a <= 3; ++a) {
            events.push_back("open 1");
            for (int i = 0; i < probes[a]; ++i) events.push_back(Probe(1, a));
            events.push_back("close 1");
        }
        return events;
    };
    // Each address waits 0.5 s, so a reply 0.6 s after address 0's probe lands in address 1's
    // wait, 1.2 s in address 2's and 1.7 s in address 3's. That address gets a second probe, which
    // goes unanswered, and port 1 yields nothing.
    const Row rows[] = {
        {0.0, 1, {"open 1", Probe(1, 0), Probe(1, 0)}},
        {0.45, 1, {"open 1", Probe(1, 0), Probe(1, 0)}},
        // Address 0's answer arrives while address 1 waits: address 1 is asked again and
        // stays silent.
        {0.6, 0, attempts({1, 2, 1, 1})},
        {1.2, 0, attempts({1, 1, 2, 1})},
        {1.7, 0, attempts({1, 1, 1, 2})},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.delay);
        FakeClock caseClock;
        FakeSerialPort casePort(caseClock);
        SerialModule caseLink(casePort, caseClock, log);
        casePort.responder = test::InstrumentAt(1, 0);
        casePort.replyDelay = row.delay;

        EXPECT_EQ(caseLink.Find_Hardware(), row.port);
        // A found instrument must be reported at its real address, 0.
        if (row.port != 0) {
            EXPECT_EQ(caseLink.Found_Address(), 0);
        }
        std::vector<std::string> port1;
        // Only port 1's opens, closes and probes are kept, so the rows ignore ports 2 to 16.
        for (const std::string& event : casePort.events)
            if (event == "open 1" || event == "close 1" || event.rfind("packet 1:", 0) == 0)
                port1.push_back(event);
        EXPECT_EQ(port1, row.port1);
    }
}

// A fake platform that explains every unopened port the same way.
class ExplainingInspector final : public PortInspector {
public:
    // Ports 1 to 4 have a fake path and higher ports none, so WhyNotOpened reports 5 to 16 as not
    // mapped.
    std::optional<std::string> PathOf(int port) override {
        if (port > 4) return std::nullopt;
        return "/dev/test" + std::to_string(port);
    }
    PortRefusal WhyNotOpened(int port) override {
        // Counts the calls, so the test can check how often the link asks.
        ++asked;
        if (!PathOf(port)) return {port, {}, PortRefusalKind::NotMapped, "not mapped to a device"};
        return {port, *PathOf(port), PortRefusalKind::Busy, "busy: in use by another program"};
    }
    int asked = 0;
};

TEST_F(LinkTest, EverySearchRecordsWhyEachPortWasRefused) {
    ExplainingInspector inspector;
    link.Set_Port_Inspector(&inspector);
    // Only ports 2, 3 and 4 open: 2 and 4 stay silent, and 3 answers wrongly at address 1.
    port.unopenable = {1, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    // Port 3 answers wrongly at address 1; port 2 and 4 stay silent.
    port.responder = [](int p, const Bytes& packet) -> std::optional<Bytes> {
        if (p == 3 && packet[0] == 1) return Bytes{0xFF, 0x00, 0xAB};
        return std::nullopt;
    };

    // Ports that opened get the link's own reasons, silence or a wrong answer. Ports that did not
    // open get the inspector's reasons. Unmapped ports 5 to 16 fold into one range line after the
    // rest.
    EXPECT_EQ(link.Find_Hardware(), 0);
    const std::string details = RefusalDetails(link.Port_Refusals());
    EXPECT_EQ(details,
              "COM 1 (/dev/test1): busy: in use by another program\n"
              "COM 2 (/dev/test2): opened but silent at addresses 0 to 3\n"
              "COM 3 (/dev/test3): opened, but no address from 0 to 3 answered correctly in time\n"
              "COM 4 (/dev/test4): opened but silent at addresses 0 to 3\n"
              "COM 5-16: not mapped to a device (left empty in [PORTS])");
    // 13 is port 1 plus ports 5 to 16; the opened ports 2 to 4 never reach the inspector.
    EXPECT_EQ(inspector.asked, 13) << "asked once per unopened port, after its four attempts";

    // A later search gathers afresh; one that finds the instrument leaves none.
    port.unopenable.clear();
    port.responder = test::InstrumentAt(2, 0);
    EXPECT_EQ(link.Find_Hardware(), 2);
    // A successful search clears the list of refusals.
    EXPECT_TRUE(link.Port_Refusals().empty());
}

TEST(RefusalDetailsTest, FoldsPortsWithoutADeviceIntoRanges) {
    // Ports with a device come first, with their paths. Unmapped ports follow on one line with
    // runs folded: 3 and 4 become 3-4, 8 and 9 become 8-9, while 1 and 6 stand alone.
    auto unmapped = [](int port) { return PortRefusal{port, {}, PortRefusalKind::NotMapped, "not mapped"}; };
    EXPECT_EQ(RefusalDetails({}), "");
    EXPECT_EQ(RefusalDetails({unmapped(1), {2, "/dev/ttyS1", PortRefusalKind::NoDevice, "no such device"},
                              unmapped(3), unmapped(4), unmapped(6), unmapped(8), unmapped(9)}),
              "COM 2 (/dev/ttyS1): no such device\n"
              "COM 1, 3-4, 6, 8-9: not mapped to a device (left empty in [PORTS])");
}

// While it searches, the link lets the splash follow: once before each of the 64
// attempts, and often enough in between that the window never looks frozen.
TEST_F(LinkTest, TheSearchReportsEachAttemptAndTicksWhileItWaits) {
    std::vector<std::pair<int, int>> attempts;
    std::vector<double> ticks;
    link.Set_Search_Progress({[&](int p, int a) { attempts.emplace_back(p, a); },
                              [&] { ticks.push_back(clock.now); }});
    port.unopenable = {2};
    const double start = clock.now;

    EXPECT_EQ(link.Find_Hardware(), 0);
    ASSERT_EQ(attempts.size(), 64u);
    EXPECT_EQ(attempts.front(), std::make_pair(1, 0));
    // Index 4 is port 2, address 0, so index 5 being (2, 1) shows that even an unopenable port
    // reports each of its attempts.
    EXPECT_EQ(attempts[5], std::make_pair(2, 1));
    EXPECT_EQ(attempts.back(), std::make_pair(16, 3));

    ASSERT_FALSE(ticks.empty());
    // The longest gap between ticks, counting from the start to the first tick and from the last
    // tick to the end of the search.
    double longest = ticks.front() - start;
    for (std::size_t i = 1; i < ticks.size(); ++i) longest = std::max(longest, ticks[i] - ticks[i - 1]);
    longest = std::max(longest, clock.now - ticks.back());
    // 11 ms of slack is allowed beyond kSearchTick.
    EXPECT_LE(longest, SerialModule::kSearchTick + 0.011);

    // Outside a search nothing ticks.
    ticks.clear();
    Rx_Packet reply;
    link.Receive_Packet(reply);
    EXPECT_TRUE(ticks.empty());
}

// ---- The device gone and found again ----

// After a search that found the instrument at port 3, address 2, its device goes away.
class GoneTest : public LinkTest {
protected:
    // The recorders are cleared after the unplug, so each test sees only what happens once the
    // device is gone.
    void SetUp() override {
        LinkTest::SetUp();
        port.responder = test::InstrumentAt(3, 2);
        ASSERT_EQ(link.Find_Hardware(), 3);
        port.Unplug(3);
        port.events.clear();
        port.packets.clear();
        port.openAttempts.clear();
    }
};

TEST_F(GoneTest, EveryExchangeFailsAtOnceAndThePortIsClosed) {
    // The state stays Connected until an exchange fails.
    EXPECT_EQ(link.State(), SerialModule::LinkState::Connected) << "nothing has noticed yet";
    const double before = clock.now;
    for (int i = 0; i < 3; ++i) {
        Tx_Packet packet;
        packet.Address = 2;
        packet.Command[0] = 'S';
        Rx_Packet reply;
        // Each exchange fails at once without waiting out a deadline. The state becomes Gone, and
        // no further open or send is recorded.
        EXPECT_EQ(link.Transmit_Packet(packet), COULD_NOT_TRANSMIT_PACKET);
        EXPECT_EQ(link.Receive_Packet(reply), COULD_NOT_RECEIVE_PACKET);
        // A failed receive leaves the reply's command at 0.
        EXPECT_EQ(reply.Command, 0);
    }
    EXPECT_EQ(clock.now, before) << "no deadline is waited out";
    EXPECT_EQ(link.State(), SerialModule::LinkState::Gone);
    EXPECT_TRUE(port.open.empty());
    EXPECT_TRUE(port.events.empty()) << "nothing sent, nothing opened";
}

TEST_F(LinkTest, ADeviceLostDuringTheSearchDoesNotEndIt) {
    port.responder = test::InstrumentAt(2, 1);
    // Unplugs port 1 as soon as a packet is sent to it, in the middle of the search.
    port.onPacket = [&](const Bytes&) {
        if (port.selected == 1) port.Unplug(1);
    };
    EXPECT_EQ(link.Find_Hardware(), 2);
    EXPECT_EQ(link.Found_Address(), 1);
    // Losing a device while probing must not leave the link Gone once the instrument is found
    // elsewhere.
    EXPECT_EQ(link.State(), SerialModule::LinkState::Connected);
}

TEST_F(GoneTest, ReconnectProbesTheSamePortAndAddressOnce) {
    struct Row {
        const char* name;
        bool pluggedBack;
        FakeSerialPort::Responder instrument;
        double replyDelay;
        bool connected;
        std::vector<std::string> events;
        double waited;  // seconds of the clock
    };
    const std::string probe = "packet 3: 02 3F 00 00 00 00 00";
    // Reconnect tries one open of port 3 and one probe at address 2, then waits up to 0.5 s. A
    // reply at 0.5 s counts and one at 0.6 s does not. Any failure closes the port again. A device
    // still unplugged fails its open, with no event and no wait.
    const Row rows[] = {
        {"still unplugged", false, test::InstrumentAt(3, 2), 0, false, {}, 0},
        {"back and answering", true, test::InstrumentAt(3, 2), 0.1, true, {"open 3", probe}, 0.1},
        {"back, answering just in time", true, test::InstrumentAt(3, 2), 0.5, true, {"open 3", probe}, 0.5},
        {"back but silent", true, nullptr, 0, false, {"open 3", probe, "close 3"}, 0.5},
        {"back at another address", true, test::InstrumentAt(3, 1), 0, false, {"open 3", probe, "close 3"}, 0.5},
        // Last: its reply is still on the way when the row ends.
        {"back, answering too late", true, test::InstrumentAt(3, 2), 0.6, false, {"open 3", probe, "close 3"}, 0.5},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Tx_Packet packet;
        (void)link.Transmit_Packet(packet);  // finds the device gone
        ASSERT_EQ(link.State(), SerialModule::LinkState::Gone);
        port.events.clear();
        port.openAttempts.clear();
        port.responder = row.instrument;
        port.replyDelay = row.replyDelay;
        if (row.pluggedBack) port.Replug(3);
        const double before = clock.now;
        const std::size_t logged = LogLines().size();

        EXPECT_EQ(link.Reconnect(3, 2), row.connected);
        EXPECT_EQ(link.State(), row.connected ? SerialModule::LinkState::Connected : SerialModule::LinkState::Gone);
        EXPECT_EQ(port.events, row.events);
        EXPECT_EQ(port.openAttempts, (std::map<int, int>{{3, 1}})) << "no other port is touched";
        // The 0.02 s tolerance allows for the polling slices within the wait.
        EXPECT_NEAR(clock.now - before, row.waited, 0.02);
        const std::vector<std::string> lines = LogLines();
        // A reconnect writes the same two lines as a search; a failure adds nothing to the log.
        if (row.connected)
            EXPECT_EQ(std::vector<std::string>(lines.begin() + logged, lines.end()),
                      (std::vector<std::string>{"Connected to Com:  3", "Device Address:  2"}));
        else
            EXPECT_EQ(lines.size(), logged);

        // Leave the next row a device that is gone again.
        port.Unplug(3);
    }
}

// Once Connected, a further Reconnect returns true without opening, probing or closing anything.
TEST_F(GoneTest, ReconnectWhileConnectedSendsNothing) {
    port.Replug(3);
    port.responder = test::InstrumentAt(3, 2);
    Tx_Packet packet;
    (void)link.Transmit_Packet(packet);
    ASSERT_TRUE(link.Reconnect(3, 2));
    port.events.clear();
    EXPECT_TRUE(link.Reconnect(3, 2));
    EXPECT_TRUE(port.events.empty());
}

}  // namespace
}  // namespace kestrane
