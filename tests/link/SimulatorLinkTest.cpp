// SPDX-License-Identifier: GPL-3.0-or-later
// The real Qt Serial Port adapter and the link against the simulated instrument on a
// pseudo-terminal, in this process. The simulator's own decoding and fault options are
// checked first with plain file-descriptor I/O, so a fault in one is not blamed on the
// other.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "common/Clock.h"
#include "link/PortMap.h"
#include "link/QtSerialPortAdapter.h"
#include "link/SerialModule.h"
#include "log/ErrorLogging.h"
#include "tests/fakes/Unprivileged.h"
#include "tools/instrument-sim/InstrumentSim.h"

namespace kestrane {
namespace {

namespace fs = std::filesystem;
using sim::InstrumentSim;
using sim::SimOptions;
using Bytes = std::vector<std::uint8_t>;

// Monotonic time in seconds, taken from steady_clock so that only differences between two calls
// mean anything; they time deadlines and event-loop runs.
double WallNow() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Returns user plus system CPU seconds used by the whole process (RUSAGE_SELF counts every
// thread). Subtracting two readings and comparing the result with wall time shows whether
// something was busy-spinning.
double ProcessCpu() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

fs::path TempFolder(const char* what) {
    // The process id and the running test's name keep concurrent runs and different tests out of
    // each other's folders. It must be called while a test is running, because current_test_info()
    // has no test to name otherwise.
    fs::path folder = fs::temp_directory_path() / ("kestrane-" + std::string(what) + "-" + std::to_string(::getpid()) +
                                                   "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(folder);
    return folder;
}

// Everything that arrives on `fd` within `seconds`.
Bytes ReadFor(int fd, double seconds) {
    Bytes bytes;
    const double end = WallNow() + seconds;
    for (double now = WallNow(); now < end; now = WallNow()) {
        pollfd wait{fd, POLLIN, 0};
        // The poll timeout is the remaining time in milliseconds plus one, so a remainder below 1
        // ms (e.g. 0.0004 s → 0 + 1) still blocks briefly instead of spinning. A timeout or poll
        // error loops back to recheck the clock.
        if (::poll(&wait, 1, static_cast<int>((end - now) * 1000) + 1) <= 0) continue;
        std::uint8_t buffer[64];
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        // End of file or a read error ends the collection early with whatever has arrived so far.
        if (n <= 0) break;
        bytes.insert(bytes.end(), buffer, buffer + n);
    }
    return bytes;
}

void WriteHex(int fd, const char* hex) {
    Bytes bytes;
    for (const char* p = hex; *p;) {
        if (*p == ' ') {
            ++p;
            continue;
        }
        // Each byte is exactly two hex digits, and spaces between bytes are skipped, so "02 3F"
        // becomes {0x02, 0x3F}.
        bytes.push_back(static_cast<std::uint8_t>(std::stoi(std::string(p, 2), nullptr, 16)));
        p += 2;
    }
    ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

// ---- The simulator alone ----

class SimulatorTest : public ::testing::Test {
protected:
    void Start(SimOptions options) {
        simulator = std::make_unique<InstrumentSim>(options);
        std::string error;
        ASSERT_TRUE(simulator->Start(&error)) << error;
        // O_NOCTTY stops the pseudo-terminal from becoming this process's controlling terminal. If
        // an assertion fails before this, fd stays -1 and TearDown skips the close.
        fd = ::open(simulator->SlavePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
    }
    void TearDown() override {
        if (fd >= 0) ::close(fd);
    }
    std::unique_ptr<InstrumentSim> simulator;
    int fd = -1;
};

TEST_F(SimulatorTest, AnswersQueriesAtItsAddressOnlyAndDecodesTheFrequencyPlan) {
    SimOptions options;
    options.address = 2;
    options.firmware = 17;
    Start(options);

    // The packet is seven bytes: address, command letter, then five bytes. Only the packet at the
    // simulator's address 2 draws a reply.
    WriteHex(fd, "00 3F 00 00 00 00 00");
    EXPECT_EQ(ReadFor(fd, 0.2), Bytes{}) << "address 0 is not ours";
    WriteHex(fd, "02 3F 00 00 00 00 00");
    EXPECT_EQ(ReadFor(fd, 0.2), (Bytes{0xFF, 0x00, 0xAA}));
    WriteHex(fd, "02 53 20 00 00 00 00");
    EXPECT_EQ(ReadFor(fd, 0.2), (Bytes{0x53, 0x03, 0x01}));
    WriteHex(fd, "02 56 20 00 00 00 00");
    // The 'V' reply carries the configured firmware number 17 as its second byte.
    EXPECT_EQ(ReadFor(fd, 0.2), (Bytes{0x56, 17, 0x00}));

    // 123,456,789 Hz: PLL 0 N=6265, the tuning word 0x447C16D2, PLL 1 N=7500, level 2764.
    WriteHex(fd, "02 50 00 00 00 61 39 02 4E 43 44 7C 16 D2");
    ASSERT_TRUE(simulator->WaitForPackets(6, 1.0));
    EXPECT_EQ(simulator->OutputFrequency(), std::nullopt) << "PLL 1 is not known yet";
    WriteHex(fd, "02 50 01 00 00 75 0C 02 4C 00 00 00 0A CC");
    ASSERT_TRUE(simulator->WaitForPackets(8, 1.0));
    ASSERT_TRUE(simulator->OutputFrequency().has_value());
    EXPECT_NEAR(*simulator->OutputFrequency(), 123'456'789.0, 0.05);
    EXPECT_EQ(simulator->LevelCount(), 2764);
    // Reads for 0.1 s to check that none of the four command packets drew any bytes back.
    EXPECT_EQ(ReadFor(fd, 0.1), Bytes{}) << "commands get no reply";

    const auto lines = simulator->Lines();
    // The simulator logs one line per packet, so indices 5 to 7 are the tuning word (0x447C16D2
    // printed in decimal), PLL 1 with the computed output, and the level.
    ASSERT_EQ(lines.size(), 8u);
    EXPECT_NE(lines[5].find("NCO word=1148982994"), std::string::npos) << lines[5];
    EXPECT_NE(lines[6].find("PLL 1 B=117 A=12 N=7500 | output 123456788.97"), std::string::npos) << lines[6];
    EXPECT_NE(lines[7].find("level count=2764"), std::string::npos) << lines[7];
}

TEST_F(SimulatorTest, DropsAPartialPacketAfterSilenceAndFramesTheNextOne) {
    Start({});
    // If this six-byte fragment were not discarded after the 250 ms silence, the next packet's
    // first byte would complete it and every later packet would be framed one byte off.
    WriteHex(fd, "00 3F 00 00 00 00");  // one byte lost on the way
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    WriteHex(fd, "00 3F 00 00 00 00 00");
    EXPECT_EQ(ReadFor(fd, 0.3), (Bytes{0xFF, 0x00, 0xAA}));
}

TEST_F(SimulatorTest, FaultOptionsShapeTheReply) {
    struct Case {
        const char* name;
        std::function<void(SimOptions&)> set;
        Bytes reply;
    };
    const Case cases[] = {
        {"silent", [](SimOptions& o) { o.silent = true; }, {}},
        {"wrong reply", [](SimOptions& o) { o.wrongReply = true; }, {0xFF, 0x00, 0xAB}},
        {"extra byte", [](SimOptions& o) { o.extraByte = true; }, {0xFF, 0x00, 0xAA, 0x00}},
        {"split reply", [](SimOptions& o) { o.splitReply = true; }, {0xFF, 0x00, 0xAA}},
        {"late reply", [](SimOptions& o) { o.lateReplyMs = 200; }, {0xFF, 0x00, 0xAA}},
    };
    Start({});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from default options, so one case's fault never carries into the next
        // on the shared simulator.
        SimOptions options;
        c.set(options);
        simulator->SetOptions(options);
        WriteHex(fd, "00 3F 00 00 00 00 00");
        if (options.splitReply) {
            // The 50 ms read catches only the first piece. The second read's 0.2 s window takes in
            // the gap and the remaining two bytes.
            EXPECT_EQ(ReadFor(fd, 0.05), Bytes{0xFF}) << "first piece";
            EXPECT_EQ(ReadFor(fd, 0.2), (Bytes{0x00, 0xAA})) << "second piece";
        } else if (options.lateReplyMs > 0) {
            // With the reply 200 ms late, a 100 ms read finds nothing, and the following 300 ms
            // read covers the arrival.
            EXPECT_EQ(ReadFor(fd, 0.1), Bytes{}) << "not yet";
            EXPECT_EQ(ReadFor(fd, 0.3), c.reply);
        } else {
            EXPECT_EQ(ReadFor(fd, 0.2), c.reply);
        }
    }
}

// ---- The link over a real port ----

class RealPortTest : public ::testing::Test {
protected:
    // Starts the simulator and maps `port` to it; every other port is absent.
    void Start(SimOptions options, int port = 1) {
        folder = TempFolder("realport");
        simulator = std::make_unique<InstrumentSim>(options);
        std::string error;
        ASSERT_TRUE(simulator->Start(&error)) << error;
        linkPath = (folder / "instrument").string();
        ASSERT_TRUE(simulator->PublishLink(linkPath, &error)) << error;
        map = std::make_unique<PortMap>([this, port](int n) -> std::optional<std::string> {
            // The lambda reads linkPath through `this` when called, so it sees the path set above.
            // Any other port number maps to an empty string.
            return n == port ? linkPath : std::string();
        });
        adapter = std::make_unique<QtSerialPortAdapter>(*map);
        link = std::make_unique<SerialModule>(*adapter, clock, log);
        // The log lives in the per-test folder, so the discovery test can read back exactly what
        // this link wrote.
        log.Open_Log_File((folder / "Tavrel.log").string());
    }
    void TearDown() override {
        // The link is released before the adapter it was built on, and both go before the
        // simulator stops and the folder is removed.
        link.reset();
        adapter.reset();
        if (simulator) simulator->Stop();
        log.Close_Log_File();
        if (!folder.empty()) fs::remove_all(folder);
    }

    Tx_Packet Query(char letter, int address = 0) {
        Tx_Packet packet;
        packet.Address = static_cast<std::uint8_t>(address);
        // '?' takes 0 as its second command byte and every other letter 0x20, matching the raw
        // packets in the simulator-only tests.
        packet.Command = {static_cast<std::uint8_t>(letter), static_cast<std::uint8_t>(letter == '?' ? 0 : 0x20)};
        return packet;
    }

    fs::path folder;
    std::string linkPath;
    std::unique_ptr<InstrumentSim> simulator;
    std::unique_ptr<PortMap> map;
    std::unique_ptr<QtSerialPortAdapter> adapter;
    std::unique_ptr<SerialModule> link;
    SteadyClock clock;
    ErrorLogging log{"."};
};

TEST_F(RealPortTest, DiscoveryFindsTheInstrumentAtItsMappedPortAndAddress) {
    SimOptions options;
    options.address = 2;
    // The simulator sits behind port 3 at address 2, so discovery has to skip past both a port and
    // an address before it finds it.
    Start(options, 3);

    EXPECT_EQ(link->Find_Hardware(), 3);
    EXPECT_EQ(link->Found_Address(), 2);
    EXPECT_TRUE(adapter->IsOpen());

    std::vector<std::string> probes;
    // Each recorded packet is rendered as its seven bytes in hex, in the order they arrived.
    for (const auto& packet : simulator->Packets()) probes.push_back(sim::HexText(packet.bytes.data(), 7));
    // The answer at address 2 is confirmed by a second probe there.
    EXPECT_EQ(probes, (std::vector<std::string>{"00 3F 00 00 00 00 00", "01 3F 00 00 00 00 00",
                                                "02 3F 00 00 00 00 00", "02 3F 00 00 00 00 00"}));

    std::ifstream file(folder / "Tavrel.log", std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // The log entry uses CRLF line ends and two spaces after each colon.
    EXPECT_NE(text.find("\r\nConnected to Com:  3\r\nDevice Address:  2\r\n"), std::string::npos) << text;

    // The port stays usable for the queries that follow.
    Rx_Packet reply;
    ASSERT_EQ(link->Transmit_Packet(Query('S', 2)), LINK_OK);
    ASSERT_EQ(link->Receive_Packet(reply), LINK_OK);
    EXPECT_EQ(reply.Command, 0x53);
    EXPECT_EQ(reply.Data[0], 0x03);
    EXPECT_EQ(reply.Data[1], 0x01);
}

TEST_F(RealPortTest, ReplyFaultsGiveTheExpectedStatus) {
    struct Case {
        const char* name;
        std::function<void(SimOptions&)> set;
        std::int16_t status;
        Bytes record;
    };
    const Case cases[] = {
        {"plain", [](SimOptions&) {}, LINK_OK, {0xFF, 0x00, 0xAA}},
        {"split in two pieces 200 ms apart", [](SimOptions& o) { o.splitReply = true, o.splitGapMs = 200; },
         LINK_OK, {0xFF, 0x00, 0xAA}},
        {"late by 300 ms", [](SimOptions& o) { o.lateReplyMs = 300; }, LINK_OK, {0xFF, 0x00, 0xAA}},
        {"late by 700 ms", [](SimOptions& o) { o.lateReplyMs = 700; }, RECEIVE_TIMEOUT, {0, 0, 0}},
        {"silent", [](SimOptions& o) { o.silent = true; }, RECEIVE_TIMEOUT, {0, 0, 0}},
        {"one byte extra", [](SimOptions& o) { o.extraByte = true; }, TOO_MANY_BYTES_RECEIVED, {0, 0, 0}},
        {"wrong reply", [](SimOptions& o) { o.wrongReply = true; }, LINK_OK, {0xFF, 0x00, 0xAB}},
    };
    Start({});
    // Port 1 is opened directly here, with no discovery run first.
    ASSERT_EQ(link->Open_Port(1, kLineSettings), LINK_OK);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SimOptions options;
        c.set(options);
        simulator->SetOptions(options);
        // Flushing first discards any late or extra bytes left over from the previous case.
        link->Flush_Receive_Buffer();

        Rx_Packet reply;
        const double start = WallNow();
        ASSERT_EQ(link->Transmit_Packet(Query('?')), LINK_OK);
        EXPECT_EQ(link->Receive_Packet(reply), c.status);
        // Every case, timeouts included, must finish within 0.6 s. A 300 ms late reply still
        // counts, while a 700 ms one arrives too late and yields RECEIVE_TIMEOUT with a zeroed
        // record.
        EXPECT_LT(WallNow() - start, 0.6);
        EXPECT_EQ((Bytes{reply.Command, reply.Data[0], reply.Data[1]}), c.record);
        // After a failed exchange, waiting 300 ms lets late or surplus bytes arrive so the next
        // flush removes them, rather than having them land mid-exchange.
        std::this_thread::sleep_for(std::chrono::milliseconds(c.status == LINK_OK ? 0 : 300));  // late bytes land
    }
}

TEST_F(RealPortTest, BytesFromBeforeAnOpenAreGone) {
    Start({});
    ASSERT_EQ(link->Open_Port(1, kLineSettings), LINK_OK);
    ASSERT_EQ(link->Transmit_Packet(Query('?')), LINK_OK);
    ASSERT_TRUE(simulator->WaitForPackets(1, 1.0));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // The 100 ms pause lets the three reply bytes reach the adapter's buffer unread before the
    // port closes.
    ASSERT_EQ(adapter->InBufferCount(), 3) << "the reply is waiting";
    ASSERT_EQ(link->Close_Port(1), LINK_OK);

    ASSERT_EQ(link->Open_Port(1, kLineSettings), LINK_OK);
    EXPECT_EQ(adapter->InBufferCount(), 0);
    EXPECT_EQ(adapter->Input(), Bytes{});
}

TEST_F(RealPortTest, ASecondOpenOfAnOpenDeviceFails) {
    Start({});
    ASSERT_EQ(link->Open_Port(1, kLineSettings), LINK_OK);
    // A second adapter on the same map can select port 1, but it cannot open the device while the
    // first adapter holds it.
    QtSerialPortAdapter other(*map);
    ASSERT_TRUE(other.SetCommPort(1));
    EXPECT_FALSE(other.SetPortOpen(true));
    EXPECT_FALSE(adapter->SetCommPort(2)) << "another port cannot be selected while one is open";
    EXPECT_FALSE(adapter->SetPortOpen(true)) << "already open";
}

// Run as an unprivileged user, whom the device's permission bits bind: the same device
// opens with them and does not without them.
TEST_F(RealPortTest, ADeviceWithoutAccessCannotBeOpened) {
    Start({});
    struct Row {
        mode_t mode;
        int status;
    };
    // The mode-0 row runs last, and Close_Port after each row means every open starts from a
    // closed port. chmod itself runs outside the unprivileged block.
    for (const Row& row : {Row{0666, LINK_OK}, Row{0, COULD_NOT_OPEN_PORT}}) {
        SCOPED_TRACE(row.mode);
        ASSERT_EQ(::chmod(simulator->SlavePath().c_str(), row.mode), 0);
        test::RunUnprivileged([&] {
            EXPECT_EQ(link->Open_Port(1, kLineSettings), row.status);
            link->Close_Port(1);
        });
    }
}

TEST_F(RealPortTest, AHangUpIsTheDeviceGoneAtOnceAndTheSamePathIsFoundAgain) {
    SimOptions options;
    // With hangupAfter = 1, the simulator hangs up after the first packet it takes, which is the
    // 'S' query below. The wait loop then allows up to 100 × 10 ms.
    options.hangupAfter = 1;
    options.address = 2;
    Start(options);
    ASSERT_EQ(link->Open_Port(1, kLineSettings), LINK_OK);
    ASSERT_EQ(link->Transmit_Packet(Query('S', 2)), LINK_OK);
    for (int i = 0; i < 100 && !simulator->HungUp(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(simulator->HungUp());

    // The window's event loop runs on between two exchanges: it must not spin on the
    // dead descriptor.
    const double wall = WallNow(), cpu = ProcessCpu();
    QEventLoop loop;
    QTimer::singleShot(400, &loop, &QEventLoop::quit);
    loop.exec();
    const double wallUsed = WallNow() - wall, cpuUsed = ProcessCpu() - cpu;
    // CPU time must stay under 30% of wall time. For the 400 ms loop, that means under about 120
    // ms of CPU.
    EXPECT_LT(cpuUsed, 0.3 * wallUsed) << "event loop: " << cpuUsed << " s CPU in " << wallUsed << " s";

    // Gone: every exchange fails as a failed write or read, without a deadline's wait.
    for (int i = 0; i < 3; ++i) {
        Rx_Packet reply;
        // Repeating three times shows the failure stays immediate and the link does not recover by
        // itself.
        EXPECT_EQ(link->Transmit_Packet(Query('S', 2)), COULD_NOT_TRANSMIT_PACKET);
        EXPECT_EQ(link->Receive_Packet(reply), COULD_NOT_RECEIVE_PACKET);
        EXPECT_EQ(reply.Command, 0);
    }
    EXPECT_EQ(link->State(), SerialModule::LinkState::Gone);
    EXPECT_FALSE(adapter->IsOpen()) << "the dead port is closed";
    EXPECT_FALSE(link->Reconnect(1, 2)) << "nothing at the path yet";

    // Plugged back: a new device behind the same name answers the one probe.
    simulator->Stop();
    // A fresh simulator, again at address 2, is published at the same link path the port map
    // returns.
    InstrumentSim replugged(SimOptions{.address = 2});
    std::string error;
    ASSERT_TRUE(replugged.Start(&error)) << error;
    ASSERT_TRUE(replugged.PublishLink(linkPath, &error)) << error;
    EXPECT_TRUE(link->Reconnect(1, 2));
    EXPECT_EQ(link->State(), SerialModule::LinkState::Connected);
    ASSERT_TRUE(replugged.WaitForPackets(1, 1.0));
    const std::vector<sim::SimPacket> packets = replugged.Packets();
    ASSERT_EQ(packets.size(), 1u);
    // Reconnect sends exactly one packet, a '?' probe at the given address 2, and no address scan.
    EXPECT_EQ(Bytes(packets[0].bytes.begin(), packets[0].bytes.end()), (Bytes{2, 0x3F, 0, 0, 0, 0, 0}));
    EXPECT_EQ(link->Transmit_Packet(Query('S', 2)), LINK_OK);
    Rx_Packet reply;
    EXPECT_EQ(link->Receive_Packet(reply), LINK_OK);
    EXPECT_EQ(reply.Command, 0x53);
    // The link and adapter are released while `replugged` still exists, since that local is
    // destroyed before TearDown runs. TearDown then finds them already reset.
    link.reset();
    adapter.reset();
    replugged.Stop();
}

}  // namespace
}  // namespace kestrane
