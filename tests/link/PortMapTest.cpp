// SPDX-License-Identifier: GPL-3.0-or-later
// The port map, the line-settings text, and the system's serial adapter's refusal to open
// anything that is not a serial device.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "link/LineSettings.h"
#include "link/PortMap.h"
#include "tests/fakes/TempFolder.h"
#ifdef _WIN32
#include "link/Win32SerialPort.h"
#else
#include "link/QtSerialPortAdapter.h"
#endif

namespace kestrane {
namespace {

namespace fs = std::filesystem;

#ifdef _WIN32
using SystemSerialPort = Win32SerialPort;
// The null device, which opens but has no line state.
constexpr const char* kNullDevice = "NUL";
constexpr const char* kThirdPort = "COM3";
#else
using SystemSerialPort = QtSerialPortAdapter;
constexpr const char* kNullDevice = "/dev/null";
// Ports 1 to 4 default to ttyS0 to ttyS3, so port 3 is the third of them, ttyS2.
constexpr const char* kThirdPort = "/dev/ttyS2";
#endif

// The Linux table checks the first and last member of each default family: ports 1 to 4 are ttyS0
// to ttyS3, 5 to 12 are ttyUSB0 to ttyUSB7, and 13 to 16 are ttyACM0 to ttyACM3.
TEST(PortMapTest, DefaultsCoverTheSystemsDeviceFamilies) {
    PortMap map;
#ifdef _WIN32
    const std::map<int, std::string> expected = {{1, "COM1"}, {4, "COM4"}, {9, "COM9"}, {16, "COM16"}};
#else
    const std::map<int, std::string> expected = {
        {1, "/dev/ttyS0"},    {4, "/dev/ttyS3"},     {5, "/dev/ttyUSB0"},  {12, "/dev/ttyUSB7"},
        {13, "/dev/ttyACM0"}, {16, "/dev/ttyACM3"},
    };
#endif
    for (const auto& [port, path] : expected) EXPECT_EQ(map.DevicePath(port), path) << "COM" << port;
    // Numbers outside 1 to 16 have no default: 0 and -1 probe the lower bound, 17 and 256 the
    // upper one.
    for (int port : {-1, 0, 17, 256}) EXPECT_EQ(map.DevicePath(port), std::nullopt) << port;
}

TEST(PortMapTest, ConfiguredPathsOverrideDefaultsAndEmptyMeansAbsent) {
    int lookups = 0;
    // The lookup counts its calls, so the test can see when the map consults it and how often.
    PortMap map([&](int port) -> std::optional<std::string> {
        ++lookups;
        if (port == 1) return "/tmp/sim-link";
        // An empty configured path means no device, and the default is not used in its place.
        if (port == 2) return "";
        return std::nullopt;
    });
    EXPECT_EQ(lookups, 0) << "nothing is read before first use";
    EXPECT_EQ(map.DevicePath(1), "/tmp/sim-link");
    EXPECT_EQ(map.DevicePath(2), std::nullopt);
    // Port 3 has no configured entry (nullopt), so it falls back to its default path.
    EXPECT_EQ(map.DevicePath(3), kThirdPort);
    map.DevicePath(16);
    // Four queries but sixteen lookups: on first use the map asks the lookup once for every port
    // from 1 to 16 and keeps the answers.
    EXPECT_EQ(lookups, 16) << "the map is read once and kept";
}

TEST(LineSettingsTest, ParsesWellFormedTexts) {
    // The stored stop value counts half bits: 1 becomes 2, 2 becomes 4 and 1.5 becomes 3. Parity
    // letters are upper-cased, and spaces around fields are ignored.
    EXPECT_EQ(ParseLineSettings("19200, N, 8, 1"), (LineSettings{19200, 'N', 8, 2}));
    EXPECT_EQ(ParseLineSettings("9600,e,7,2"), (LineSettings{9600, 'E', 7, 4}));
    EXPECT_EQ(ParseLineSettings(" 115200 , O , 5 , 1.5 "), (LineSettings{115200, 'O', 5, 3}));
    EXPECT_EQ(ParseLineSettings("300,M,8,1")->parity, 'M');
    EXPECT_EQ(ParseLineSettings("300,S,8,1")->parity, 'S');
}

TEST(LineSettingsTest, RejectsMalformedTexts) {
    // Covers a wrong number of fields, a speed that is not a plain positive number, a parity that
    // is unknown, doubled or empty, data bits outside 5 to 8, stop bits other than exactly 1, 1.5
    // or 2 (so "1.0" fails), and a separator other than a comma.
    const char* bad[] = {"", "19200", "19200, N, 8", "19200, N, 8, 1, 0", "fast, N, 8, 1", "19200x, N, 8, 1",
                         "-19200, N, 8, 1", "0, N, 8, 1", "19200, X, 8, 1", "19200, NN, 8, 1", "19200, , 8, 1",
                         "19200, N, 9, 1", "19200, N, 4, 1", "19200, N, 8, 3", "19200, N, 8, 1.0", "19200; N; 8; 1"};
    for (const char* text : bad) EXPECT_EQ(ParseLineSettings(text), std::nullopt) << '"' << text << '"';
}

// Before each test, creates a folder, a plain file and, off Windows, a link to that file and a
// dangling link, so every kind of non-device path exists on disk.
class NotADeviceTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(folder / "a-folder");
        std::ofstream(folder / "plain-file") << "not a port";
#ifndef _WIN32
        fs::create_symlink(folder / "plain-file", folder / "link-to-file");
        fs::create_symlink(folder / "nowhere", folder / "dangling-link");
#endif
    }
    test::TempFolder folder;
};

TEST_F(NotADeviceTest, AnythingButACharacterDeviceCannotBeOpened) {
    std::map<int, std::string> paths = {
        {1, (folder / "a-folder").string()},
        {2, (folder / "plain-file").string()},
        {3, (folder / "missing").string()},
        {6, "\x01\x7f garbage ]]["},
        {7, (folder / "missing-folder" / "ttyX").string()},
        {8, ""},
    };
#ifndef _WIN32
    paths[4] = (folder / "link-to-file").string();
    paths[5] = (folder / "dangling-link").string();
#endif
    PortMap map([&](int port) -> std::optional<std::string> {
        auto it = paths.find(port);
        if (it == paths.end()) return std::nullopt;
        return it->second;
    });
    // The adapter resolves port numbers through the map above, so each port number stands for one
    // of the prepared paths.
    SystemSerialPort adapter(map);
    for (const auto& [port, path] : paths) {
        SCOPED_TRACE(path);
#ifndef _WIN32
        EXPECT_FALSE(IsSerialDevice(path));  // Windows: only the open itself tells
#endif
        // Choosing the port and the settings only records them and succeeds even for these paths;
        // the refusal is expected from the open alone.
        ASSERT_TRUE(adapter.SetCommPort(static_cast<std::int16_t>(port)));
        ASSERT_TRUE(adapter.SetSettings("19200, N, 8, 1"));
        EXPECT_FALSE(adapter.SetPortOpen(true));
        EXPECT_FALSE(adapter.IsOpen());
    }
    // A failed open must not create the missing file, the dangling link's target or the missing
    // parent folder.
    EXPECT_FALSE(fs::exists(folder / "missing")) << "opening never creates a file";
    EXPECT_FALSE(fs::exists(folder / "nowhere"));
    EXPECT_FALSE(fs::exists(folder / "missing-folder"));
    std::ifstream file(folder / "plain-file");
    std::string text;
    std::getline(file, text);
    EXPECT_EQ(text, "not a port") << "the plain file is left alone";
}

TEST(SerialAdapterTest, ACharacterDeviceThatIsNotATerminalCannotBeOpened) {
    // This precondition shows that /dev/null passes the character-device check, so the refusal
    // below must come from its not being a terminal.
    ASSERT_TRUE(IsSerialDevice(kNullDevice));
    PortMap map([](int) -> std::optional<std::string> { return kNullDevice; });
    SystemSerialPort adapter(map);
    ASSERT_TRUE(adapter.SetCommPort(1));
    EXPECT_FALSE(adapter.SetPortOpen(true));
}

TEST(SerialAdapterTest, RejectsPortsOutsideTheRangeAndBadSettings) {
    PortMap map;
    SystemSerialPort adapter(map);
    // Only port numbers 1 to 16 are accepted; input mode 0 is refused and 1 accepted.
    for (std::int16_t port : {0, 17, -1}) EXPECT_FALSE(adapter.SetCommPort(port)) << port;
    EXPECT_TRUE(adapter.SetCommPort(16));
    EXPECT_FALSE(adapter.SetSettings("19200, Q, 8, 1"));
    EXPECT_FALSE(adapter.SetInputMode(0));
    EXPECT_TRUE(adapter.SetInputMode(1));
    EXPECT_FALSE(adapter.SetInputLen(-1));
    // Nothing is open: every count and read fails, and closing is harmless.
    EXPECT_EQ(adapter.OutBufferCount(), std::nullopt);
    EXPECT_EQ(adapter.InBufferCount(), std::nullopt);
    EXPECT_EQ(adapter.Input(), std::nullopt);
    EXPECT_FALSE(adapter.Output(0x3F));
    EXPECT_TRUE(adapter.SetPortOpen(false));
}

}  // namespace
}  // namespace kestrane
