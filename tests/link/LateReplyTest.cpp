// SPDX-License-Identifier: GPL-3.0-or-later
// An instrument that answers late, over a real port: the search never settles on a
// wrong address, and a status poll never shows what an earlier poll's reply said.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "common/Clock.h"
#include "instrument/InstrumentSettings.h"
#include "instrument/TavrelHardware.h"
#include "link/PortMap.h"
#include "link/QtSerialPortAdapter.h"
#include "link/SerialModule.h"
#include "log/ErrorLogging.h"
#include "tests/fakes/FakeDialogs.h"
#include "tests/fakes/TempFolder.h"
#include "tools/instrument-sim/InstrumentSim.h"

namespace kestrane {
namespace {

// The simulator on port 1; every other port is absent.
class LateReply : public ::testing::Test {
protected:
    void Start(int lateMs) {
        sim::SimOptions options;
        options.lateReplyMs = lateMs;
        simulator = std::make_unique<sim::InstrumentSim>(options);
        std::string error;
        ASSERT_TRUE(simulator->Start(&error)) << error;
        ASSERT_TRUE(simulator->PublishLink(path, &error)) << error;
    }

    test::TempFolder folder;
    // The port map is read once; each simulator publishes itself at the same place.
    std::string path = (folder / "instrument").string();
    std::unique_ptr<sim::InstrumentSim> simulator;
    PortMap map{[this](int port) -> std::optional<std::string> { return port == 1 ? path : std::string(); }};
    QtSerialPortAdapter adapter{map};
    SteadyClock clock;
    ErrorLogging log{"."};
    InstrumentSettings settings;
    SerialModule link{adapter, clock, log};
};

TEST_F(LateReply, TheSearchFindsAddressZeroOrNothingNeverAnotherAddress) {
    struct Row {
        int lateMs;
        bool found;
    };
    // 300 ms is late but within the half second the probe waits.
    const Row rows[] = {{300, true}, {600, false}, {1200, false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.lateMs);
        Start(row.lateMs);
        const std::int16_t port = link.Find_Hardware();
        EXPECT_EQ(port, row.found ? 1 : 0);
        if (port != 0) {
            EXPECT_EQ(link.Found_Address(), 0);
        }
        link.Close_Port(1);
        simulator->Stop();
    }
}

TEST_F(LateReply, AStatusPollNeverShowsAnEarlierReply) {
    struct Row {
        int lateMs;
        bool answered;  // the reply comes within the poll's own wait
    };
    const Row rows[] = {{300, true}, {600, false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.lateMs);
        Start(row.lateMs);
        test::FakeDialogs dialogs;
        TavrelHardware hardware(settings, link, log, dialogs);
        settings.Initialize_Hardware_Settings();
        ASSERT_EQ(link.Open_Port(1, kLineSettings), LINK_OK);

        // Polls a second apart, as the main window makes them; the instrument's state
        // changes before each one, so a reply from an earlier poll would show.
        const std::uint8_t lockFlags[] = {3, 1, 2, 0};
        for (std::uint8_t flags : lockFlags) {
            const auto next = std::chrono::steady_clock::now() + std::chrono::milliseconds(1000);
            sim::SimOptions options = simulator->Options();
            options.lockFlags = flags;
            options.levelled = flags & 1;
            simulator->SetOptions(options);
            std::int16_t pll0 = 7, pll1 = 7, leveled = 7;
            hardware.Tavrel_Status(pll0, pll1, leveled);
            SCOPED_TRACE(int(flags));
            if (row.answered) {
                EXPECT_EQ(pll0, (flags & 1) ? kTrue : kFalse);
                EXPECT_EQ(pll1, (flags & 2) ? kTrue : kFalse);
                EXPECT_EQ(leveled, (flags & 1) ? kTrue : kFalse);
            } else {
                EXPECT_EQ(pll0, kFalse);
                EXPECT_EQ(pll1, kFalse);
                EXPECT_EQ(leveled, kFalse);
            }
            std::this_thread::sleep_until(next);
        }
        link.Close_Port(1);
        simulator->Stop();
    }
}

}  // namespace
}  // namespace kestrane
