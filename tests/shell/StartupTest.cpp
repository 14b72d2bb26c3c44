// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/Startup.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QWidget>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "settings/FolderIniComponent.h"
#include "settings/IniFile.h"
#include "tests/fakes/ForwardingPort.h"
#include "tests/fakes/ProgramWindows.h"
#include "tests/fakes/TempFolder.h"

namespace kestrane {
namespace {

using test::FakeClock;
using test::FakeDialogs;
using test::FakeSerialPort;

// Notes the fake clock's time whenever the search selects a port.
class TimedPort final : public test::ForwardingPort {
public:
    TimedPort(FakeSerialPort& port, FakeClock& clock) : ForwardingPort(port), clock_(clock) {}
    // Records the fake clock's time before forwarding, so each entry marks when the search asked
    // for a port, whether or not the selection succeeds.
    bool SetCommPort(std::int16_t p) override {
        selections.push_back(clock_.now);
        return ForwardingPort::SetCommPort(p);
    }

    std::vector<double> selections;

private:
    FakeClock& clock_;
};

// Splits the log on CRLF only, and opens it in binary so those pairs arrive intact on every
// platform; a final fragment without CRLF is dropped, and a missing file yields no lines.
std::vector<std::string> LogLines(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    std::vector<std::string> lines;
    std::string text = all.str();
    for (std::size_t start = 0, end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
        lines.push_back(text.substr(start, end - start));
    return lines;
}

// A folder for the log and the settings file, and a scripted line whose port selections
// are timed.
struct StartupPlatform {
    // Members are built in declaration order: the fake port needs the clock, and the timed port
    // wraps the fake port and reads the same clock.
    test::TempFolder folder;
    FakeClock clock;
    FakeSerialPort fakePort{clock};
    TimedPort port{fakePort, clock};
    FakeDialogs dialogs;
};

// StartupPlatform is listed before ProgramWindows, so its folder, clock, port and dialogs already
// exist when the ProgramWindows constructor receives them.
class StartupRun : public ::testing::Test, protected StartupPlatform, protected test::ProgramWindows {
protected:
    StartupRun() : ProgramWindows(port, clock, dialogs, folder.Path().string()) {}

    FolderIniComponent iniComponent{folder / "config"};
    IniFile ini{iniComponent, settings, dialogs, (folder / "config").string(), '.'};
    std::vector<int> exits;
    int windowsLoaded = 0;
    // The window factory only counts its calls, and the exit callback records codes instead of
    // ending the process, so the tests can check both.
    Startup startup{log,   settings, link,    hardware,
                    ini,   calibration, clock, dialogs,
                    [this] {
                        ++windowsLoaded;
                        return std::make_unique<QWidget>();
                    },
                    [this](int code) { exits.push_back(code); }};

    std::filesystem::path LogPath() const { return folder / "Tavrel.log"; }
    std::filesystem::path IniPath() const { return folder / "config" / "Kestrane.ini"; }
};

TEST_F(StartupRun, CancelEndsAtOnceWithTwoLogLinesAndNoSettingsWritten) {
    // A single answer: the first not-found box is cancelled, so the search runs one pass only.
    dialogs.answers = {RetryCancelAnswer::Cancel};
    EXPECT_FALSE(startup.Main());

    EXPECT_EQ(exits, std::vector<int>{0});
    auto lines = LogLines(LogPath());
    ASSERT_EQ(lines.size(), 2u);
    // A prefix check: rfind from position 0 can match only at the start of the line, which holds
    // the date header.
    EXPECT_EQ(lines[0].rfind("Date = ", 0), 0u);
    EXPECT_EQ(lines[1], "Main():Did not find hardware on any port or address");
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_TRUE(dialogs.shown[0].retryCancel);
    EXPECT_EQ(dialogs.shown[0].title, "Startup: Cound not find hardware");
    EXPECT_EQ(dialogs.shown[0].text, Startup::kNotFoundText);
    // Why each port was refused goes into the box's details, one line per port.
    EXPECT_EQ(dialogs.shown[0].details, RefusalDetails(link.Port_Refusals()));
    // Port 1 opens on the scripted line but no address from 0 to 3 answers, so its line heads the
    // details.
    EXPECT_EQ(dialogs.shown[0].details.rfind("COM 1: opened but silent at addresses 0 to 3\n", 0), 0u);
    EXPECT_EQ(windowsLoaded, 0);
    // Cancelling before any hardware is found leaves the settings file unwritten.
    EXPECT_FALSE(std::filesystem::exists(IniPath()));
}

// Tells the same reason for every port that could not be opened.
class OneReasonInspector final : public PortInspector {
public:
    // Port 6 maps to /dev/ttyUSB1 (6 - 5), the path the test then looks for in the details.
    std::optional<std::string> PathOf(int port) override { return "/dev/ttyUSB" + std::to_string(port - 5); }
    // Every refusal reuses the current kind and reason, which each row sets before running Main.
    PortRefusal WhyNotOpened(int port) override { return {port, *PathOf(port), kind, reason}; }
    PortRefusalKind kind = PortRefusalKind::NoDevice;
    std::string reason;
};

// The details open at once when the fix is the user's own, a group to join; every reason
// goes to standard error as well, one line each.
TEST_F(StartupRun, RefusalsOpenTheDetailsWhenPermissionIsDeniedAndGoToStandardError) {
    struct Row {
        const char* name;
        PortRefusalKind kind;
        const char* reason;
        bool detailsShown;
    };
    const Row rows[] = {
        {"no such device", PortRefusalKind::NoDevice, "no such device", false},
        {"busy", PortRefusalKind::Busy, "busy: held by minicom (PID 4242)", false},
        {"permission denied", PortRefusalKind::PermissionDenied,
         "permission denied: group dialout owns it and you (alice) are not in that group; join it (sudo usermod -aG "
         "dialout alice), then log out and in again",
         true},
    };
    OneReasonInspector inspector;
    link.Set_Port_Inspector(&inspector);
    // Ports 5 and 6 fail to open, so the inspector is asked why for each of them.
    fakePort.unopenable = {5, 6};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        inspector.kind = row.kind;
        inspector.reason = row.reason;
        // A fresh temporary file per row receives the standard-error copy, so each row reads only
        // its own lines.
        std::FILE* err = std::tmpfile();
        ASSERT_NE(err, nullptr);
        startup.Set_Error_Output(err);
        dialogs.shown.clear();
        dialogs.answers = {RetryCancelAnswer::Cancel};
        EXPECT_FALSE(startup.Main());

        ASSERT_EQ(dialogs.shown.size(), 1u);
        const std::string& details = dialogs.shown[0].details;
        EXPECT_NE(details.find("COM 6 (/dev/ttyUSB1): " + std::string(row.reason) + "\n"), std::string::npos) << details;
        EXPECT_EQ(dialogs.shown[0].detailsShown, row.detailsShown);

        // Each details line gains the "kestrane: " prefix on standard error; printed starts at
        // twice the details' size to hold that copy, then shrinks to the bytes fread actually
        // returned.
        std::string expected, printed(details.size() * 2, '\0');
        std::istringstream lines(details);
        for (std::string line; std::getline(lines, line);) expected += "kestrane: " + line + "\n";
        // The file was written through this same handle, so it is rewound before reading.
        std::rewind(err);
        printed.resize(std::fread(printed.data(), 1, printed.size(), err));
        std::fclose(err);
        EXPECT_EQ(printed, expected);
    }
}

TEST_F(StartupRun, RetryRepeatsTheWholePassUntilFoundThenEndsInOrder) {
    // The instrument is switched on while the user looks at the second box.
    dialogs.answers = {RetryCancelAnswer::Retry, RetryCancelAnswer::Retry};
    // Only port 3 answers, to a packet starting with 2 then '?', and only once two boxes have been
    // shown: the first two passes fail, and the third, after the second Retry, finds address 2.
    fakePort.responder = [&](int p, const FakeSerialPort::Bytes& packet) -> std::optional<FakeSerialPort::Bytes> {
        if (dialogs.shown.size() >= 2 && p == 3 && packet[0] == 2 && packet[1] == '?') return FakeSerialPort::Bytes{0xFF, 0x00, 0xAA};
        return std::nullopt;
    };
    const double start = clock.now;

    ASSERT_TRUE(startup.Main());
    EXPECT_EQ(windowsLoaded, 1);
    ASSERT_NE(startup.MainWindow(), nullptr);
    EXPECT_TRUE(startup.MainWindow()->isVisible());
    EXPECT_EQ(settings.Get_Comm_Port(), 3);
    EXPECT_EQ(settings.Get_Device_Address(), 2);
    // At least 0.75 s from the start of the first pass to the first port selected.
    ASSERT_FALSE(port.selections.empty());
    // Times come from the fake clock, so this checks the delay the code asks of the clock rather
    // than wall time.
    EXPECT_GE(port.selections.front() - start, 0.75);
    // No settings file: the read failed, so the default start frequency went out.
    EXPECT_EQ(settings.Get_Frequency(), 2'000'000);

    // Ending closes port 3 last, logs the normal termination and writes the settings file, which
    // then holds the frequency that was sent.
    startup.End_Program();
    EXPECT_EQ(exits, std::vector<int>{0});
    EXPECT_EQ(fakePort.events.back(), "close 3");
    auto lines = LogLines(LogPath());
    std::vector<std::string> expected = {"Main():Did not find hardware on any port or address",
                                         "Main():Did not find hardware on any port or address",
                                         "Connected to Com:  3", "Device Address:  2", "Normal Termination"};
    // One line more than expected: the date header that opens the log.
    ASSERT_EQ(lines.size(), expected.size() + 1);
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 1, lines.end()), expected);
    EXPECT_TRUE(std::filesystem::exists(IniPath()));
    EXPECT_EQ(ini.Startup_Values().lastFrequency, 2'000'000);
}

}  // namespace
}  // namespace kestrane
