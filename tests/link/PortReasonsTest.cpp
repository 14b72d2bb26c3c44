// SPDX-License-Identifier: GPL-3.0-or-later
// Why a port was refused, found out on real paths: a missing one, a plain file, a device
// the user may not open, one that another open holds exclusively, one whose lock file
// names its holder, and, through a whole search with the real adapter, a device that
// opens but stays silent.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <functional>

#include "common/Clock.h"
#include "link/DevicePortInspector.h"
#include "link/PortMap.h"
#include "link/QtSerialPortAdapter.h"
#include "link/SerialModule.h"
#include "log/ErrorLogging.h"
#include "tests/fakes/TempFolder.h"
#include "tests/fakes/Unprivileged.h"
#include "tools/instrument-sim/InstrumentSim.h"

namespace kestrane {
namespace {

namespace fs = std::filesystem;

// A pseudo-terminal pair that nobody reads: a serial device that never answers.
struct Pty {
    Pty() {
        EXPECT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
        path = ::ttyname(slave);
    }
    ~Pty() {
        ::close(master);
        ::close(slave);
    }
    int master = -1, slave = -1;
    std::string path;
};

std::string OwnName() {
    std::ifstream in("/proc/self/comm");
    std::string name;
    std::getline(in, name);
    return name;
}

TEST(PortReasons, EachKindOfPathGivesItsReasonInWords) {
    const bool root = ::geteuid() == 0;
    test::TempFolder folder;
    fs::create_directories(folder / "locks");
    PortMap map;
    DevicePortInspector inspector(map, {{(folder / "locks").string()}, "/proc"});

    struct Row {
        const char* what;
        // Prepares the path; runs before the check, as the test's own user.
        std::function<std::string(Pty&)> make;
        bool unprivileged;  // the check runs as "nobody"
        PortRefusalKind kind;
        std::function<std::string(Pty&)> reason;
    };
    pid_t sleeper = -1;
    const Row rows[] = {
        {"missing", [&](Pty&) { return (folder / "ttyUSB9").string(); }, false, PortRefusalKind::NoDevice,
         [](Pty&) { return "no such device"; }},
        {"a regular file",
         [&](Pty&) {
             test::WriteBytes(folder / "file", "");
             return (folder / "file").string();
         },
         false, PortRefusalKind::NotSerial, [](Pty&) { return "not a serial device (a regular file)"; }},
        {"a device that is not a terminal", [](Pty&) { return std::string("/dev/null"); }, false,
         PortRefusalKind::NotSerial,
         [](Pty&) { return "not a serial device (a character device that is not a terminal)"; }},
        {"a root-owned device with mode 0600",
         [](Pty& pty) {
             EXPECT_EQ(::chown(pty.path.c_str(), 0, 0), 0);
             EXPECT_EQ(::chmod(pty.path.c_str(), 0600), 0);
             return pty.path;
         },
         true, PortRefusalKind::PermissionDenied,
         [](Pty&) {
             return "permission denied: group root owns it and you (nobody) are not in that group, but its mode "
                    "0600 lets only its owner (root) read and write it";
         }},
        {"held by another open with an exclusive lock",
         [](Pty& pty) {
             EXPECT_EQ(::ioctl(pty.slave, TIOCEXCL), 0);
             if (::geteuid() == 0) {
                 EXPECT_EQ(::chown(pty.path.c_str(), test::kNobody, test::kNobody), 0);
             }
             return pty.path;
         },
         true, PortRefusalKind::Busy,
         [root](Pty&) {
             // Run as root, the check runs in a child that gave the descriptor back and
             // may not look into the holder's descriptors; run as a user, the holder is
             // this very process.
             return root ? std::string("busy: in use by another program")
                         : "busy: held by " + OwnName() + " (PID " + std::to_string(::getpid()) + ")";
         }},
        {"named in a lock file",
         [&](Pty& pty) {
             sleeper = ::fork();
             if (sleeper == 0) {
                 ::execlp("sleep", "sleep", "30", nullptr);
                 ::_exit(127);
             }
             char pid[16];
             std::snprintf(pid, sizeof pid, "%10d\n", sleeper);
             test::WriteBytes(folder / "locks" / ("LCK.." + fs::path(pty.path).filename().string()), pid);
             // Wait until the child has become "sleep".
             const std::string comm = "/proc/" + std::to_string(sleeper) + "/comm";
             for (int i = 0; i < 500 && test::ReadBytes(comm) != "sleep\n"; ++i) ::usleep(2000);
             return pty.path;
         },
         false, PortRefusalKind::Busy,
         [&](Pty&) { return "busy: held by sleep (PID " + std::to_string(sleeper) + ")"; }},
    };
    std::string needsRoot;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        if (row.unprivileged && !root && row.kind == PortRefusalKind::PermissionDenied) {
            needsRoot += std::string(needsRoot.empty() ? "" : ", ") + row.what;
            continue;
        }
        Pty pty;
        const std::string path = row.make(pty);
        const std::string expected = row.reason(pty);
        auto check = [&] {
            if (row.unprivileged && ::getuid() != 0 && root) ::close(pty.slave);  // in the child only
            const PortRefusal refusal = inspector.Inspect(path);
            EXPECT_EQ(refusal.reason, expected);
            EXPECT_EQ(refusal.kind, row.kind);
            EXPECT_EQ(refusal.path, path);
        };
        if (row.unprivileged)
            test::RunUnprivileged(check);
        else
            check();
        if (sleeper > 0) {
            ::kill(sleeper, SIGKILL);
            ::waitpid(sleeper, nullptr, 0);
            sleeper = -1;
        }
    }
    // The other rows have been checked; the test says that it could not check them all.
    if (!needsRoot.empty()) GTEST_SKIP() << "needs root to hand the device to root: " << needsRoot;
}

TEST(PermissionReason, SaysWhetherTheUserIsInTheOwningGroupAndWhatToDo) {
    struct Row {
        bool inGroupNow, inGroupDatabase;
        unsigned mode;
        const char* reason;
    };
    const Row rows[] = {
        {false, false, 0660,
         "permission denied: group dialout owns it and you (alice) are not in that group; join it "
         "(sudo usermod -aG dialout alice), then log out and in again"},
        {false, true, 0660,
         "permission denied: group dialout owns it and you (alice) were added to that group after this session "
         "began; log out and in again"},
        {true, true, 0600,
         "permission denied: group dialout owns it and you (alice) are in that group, but its mode 0600 lets only "
         "its owner (root) read and write it"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.reason);
        EXPECT_EQ(PermissionReason({"alice", "root", "dialout", row.mode, row.inGroupNow, row.inGroupDatabase}),
                  row.reason);
    }
}

// A whole search with the real adapter and inspector: the box's details name each
// mapped port with its reason and fold the rest into one line.
TEST(PortReasons, ASearchGathersTheReasonsOfEveryPort) {
    test::TempFolder folder;
    test::WriteBytes(folder / "file", "");
    sim::SimOptions options;
    options.silent = true;
    sim::InstrumentSim silent(options);
    std::string error;
    ASSERT_TRUE(silent.Start(&error)) << error;
    const std::string pty = silent.SlavePath();
    sim::InstrumentSim taken(options);
    ASSERT_TRUE(taken.Start(&error)) << error;
    const std::string takenPty = taken.SlavePath();
    PortMap map([&](int port) -> std::optional<std::string> {
        if (port == 1) return (folder / "missing").string();
        if (port == 2) return pty;
        if (port == 3) return (folder / "file").string();
        if (port == 4) return takenPty;
        return std::string();
    });
    // Another program holds port 4 the way this one would: lock file and exclusive open.
    QtSerialPortAdapter holder(map);
    ASSERT_TRUE(holder.SetCommPort(4));
    ASSERT_TRUE(holder.SetPortOpen(true));
    QtSerialPortAdapter adapter(map);
    DevicePortInspector inspector(map);
    SteadyClock clock;
    ErrorLogging log{"."};
    SerialModule link(adapter, clock, log);
    link.Set_Port_Inspector(&inspector);

    EXPECT_EQ(link.Find_Hardware(), 0);
    EXPECT_EQ(RefusalDetails(link.Port_Refusals()),
              "COM 1 (" + (folder / "missing").string() + "): no such device\n" +
              "COM 2 (" + pty + "): opened but silent at addresses 0 to 3\n" +
              "COM 3 (" + (folder / "file").string() + "): not a serial device (a regular file)\n" +
              "COM 4 (" + takenPty + "): busy: held by " + OwnName() + " (PID " + std::to_string(::getpid()) +
              ")\n" + "COM 5-16: not mapped to a device (left empty in [PORTS])");
}

}  // namespace
}  // namespace kestrane
