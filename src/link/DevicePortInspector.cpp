// SPDX-License-Identifier: GPL-3.0-or-later
#include "link/DevicePortInspector.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "link/PortMap.h"

namespace kestrane {

namespace fs = std::filesystem;

namespace {

// Masks to the permission bits, setuid, setgid and sticky included, and prints four octal digits,
// so a mode of 0660 reads "0660".
std::string OctalMode(unsigned mode) {
    char text[8];
    std::snprintf(text, sizeof text, "%04o", mode & 07777);
    return text;
}

std::string UserName(uid_t uid) {
    if (const passwd* entry = ::getpwuid(uid)) return entry->pw_name;
    return "user " + std::to_string(uid);
}

std::string GroupName(gid_t gid) {
    if (const group* entry = ::getgrgid(gid)) return entry->gr_name;
    return "group " + std::to_string(gid);
}

// Checks the groups this process has now: its effective group, then the supplementary list. The
// first getgroups call only asks for the count. These groups are fixed when the session begins, so
// a group added later is not seen here.
bool SessionHasGroup(gid_t gid) {
    if (::getegid() == gid) return true;
    const int count = ::getgroups(0, nullptr);
    if (count <= 0) return false;
    std::vector<gid_t> groups(static_cast<std::size_t>(count));
    const int got = ::getgroups(count, groups.data());
    return got > 0 && std::find(groups.begin(), groups.begin() + got, gid) != groups.begin() + got;
}

// Checks the group database rather than the session, with the user's primary group included. If 64
// slots are too few, getgrouplist fails and sets count to the size it needs, and the call is
// retried once with that size.
bool DatabaseHasGroup(uid_t uid, gid_t gid) {
    const passwd* entry = ::getpwuid(uid);
    if (!entry) return false;
    const std::string name = entry->pw_name;
    const gid_t primary = entry->pw_gid;
    int count = 64;
    std::vector<gid_t> groups(static_cast<std::size_t>(count));
    if (::getgrouplist(name.c_str(), primary, groups.data(), &count) < 0) {
        groups.resize(static_cast<std::size_t>(count));
        if (::getgrouplist(name.c_str(), primary, groups.data(), &count) < 0) return false;
    }
    return std::find(groups.begin(), groups.begin() + count, gid) != groups.begin() + count;
}

// Only used for refusal words. A character device reaches its branch here only when it was found
// not to be a terminal.
std::string KindOfFile(const struct stat& info) {
    if (S_ISREG(info.st_mode)) return "a regular file";
    if (S_ISDIR(info.st_mode)) return "a folder";
    if (S_ISBLK(info.st_mode)) return "a block device";
    if (S_ISFIFO(info.st_mode)) return "a pipe";
    if (S_ISSOCK(info.st_mode)) return "a socket";
    if (S_ISCHR(info.st_mode)) return "a character device that is not a terminal";
    return "not a device";
}

// Signal 0 tests only that the process exists. EPERM means it exists but belongs to another user.
// A PID of 0, which is what an unreadable lock file gives, counts as not alive.
bool ProcessAlive(long pid) { return pid > 0 && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM); }

// The PID in a UUCP-style lock file: ten ASCII digits (as Qt and most programs write
// it), or a binary int of four bytes (as old programs do).
long LockFilePid(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return 0;
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Exactly four bytes are taken as a binary int in the host's byte order. Any other length is
    // read as leading digits after blanks, so "  1234\n" gives 1234.
    if (content.size() == 4) {
        std::int32_t pid = 0;
        std::memcpy(&pid, content.data(), 4);
        return pid;
    }
    std::size_t start = content.find_first_not_of(" \t");
    if (start == std::string::npos) return 0;
    long pid = 0;
    for (std::size_t i = start; i < content.size() && content[i] >= '0' && content[i] <= '9'; ++i)
        pid = pid * 10 + (content[i] - '0');
    return pid;
}

}  // namespace

std::string PermissionReason(const PermissionFacts& f) {
    std::string text = "permission denied: group " + f.group + " owns it and you (" + f.user + ") ";
    // The group may use the device only if both group read (040) and group write (020) are set.
    // Without both, being in the group would not help, so that case is told first.
    const bool groupMayUse = (f.mode & 0060) == 0060;
    if (!groupMayUse) {
        text += f.inGroupNow ? "are in that group" : "are not in that group";
        return text + ", but its mode " + OctalMode(f.mode) + " lets only its owner (" + f.owner +
               ") read and write it";
    }
    // Group and mode allow access and the session has the group, so these facts do not explain the
    // refusal.
    if (f.inGroupNow) return text + "are in that group, yet it still refuses you";
    if (f.inGroupDatabase)
        return text + "were added to that group after this session began; log out and in again";
    return text + "are not in that group; join it (sudo usermod -aG " + f.group + " " + f.user +
           "), then log out and in again";
}

DevicePortInspector::DevicePortInspector(PortMap& map, InspectorPlaces places) : map_(map), places_(std::move(places)) {}

std::optional<std::string> DevicePortInspector::PathOf(int port) { return map_.DevicePath(port); }

PortRefusal DevicePortInspector::WhyNotOpened(int port) {
    std::optional<std::string> path = map_.DevicePath(port);
    if (!path) return {port, {}, PortRefusalKind::NotMapped, "not mapped to a device"};
    PortRefusal refusal = Inspect(*path);
    refusal.port = port;
    return refusal;
}

// The checks run from the cheapest to the most intrusive, and the first one that fails decides the
// refusal. They are: existence, file kind, access, lock file, and then a real open.
PortRefusal DevicePortInspector::Inspect(const std::string& path) {
    PortRefusal refusal{0, path, PortRefusalKind::NotOpened, "could not be opened"};
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {  // follows symbolic links
        // ENOENT and ENOTDIR mean no device is there. Any other stat error is reported as it is,
        // with the kind left as NotOpened.
        if (errno == ENOENT || errno == ENOTDIR) {
            refusal.kind = PortRefusalKind::NoDevice;
            refusal.reason = "no such device";
        } else {
            refusal.reason = std::string("could not be examined: ") + std::strerror(errno);
        }
        return refusal;
    }
    if (!S_ISCHR(info.st_mode) || KnownNotTerminal(info.st_rdev)) {
        refusal.kind = PortRefusalKind::NotSerial;
        refusal.reason = "not a serial device (" + KindOfFile(info) + ")";
        return refusal;
    }
    // AT_EACCESS makes the check use the effective IDs, as the open would. Only EACCES leads to
    // the permission words; any other failure goes on to the later checks.
    if (::faccessat(AT_FDCWD, path.c_str(), R_OK | W_OK, AT_EACCESS) != 0 && errno == EACCES) {
        PermissionFacts facts;
        facts.user = UserName(::geteuid());
        facts.owner = UserName(info.st_uid);
        facts.group = GroupName(info.st_gid);
        facts.mode = info.st_mode & 07777;
        facts.inGroupNow = SessionHasGroup(info.st_gid);
        facts.inGroupDatabase = DatabaseHasGroup(::geteuid(), info.st_gid);
        refusal.kind = PortRefusalKind::PermissionDenied;
        refusal.reason = PermissionReason(facts);
        return refusal;
    }
    // A live lock-file holder is named before the device is opened.
    if (std::optional<std::string> holder = LockHolder(path)) {
        refusal.kind = PortRefusalKind::Busy;
        refusal.reason = "busy: held by " + *holder;
        return refusal;
    }
    // Ask the device itself. An exclusive hold answers EBUSY without the device being
    // touched; a device that opens is closed again at once.
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
        const bool terminal = ::isatty(fd);
        ::close(fd);
        if (!terminal) {
            refusal.kind = PortRefusalKind::NotSerial;
            refusal.reason = "not a serial device (" + KindOfFile(info) + ")";
        } else {
            // The device opens now and is a terminal, so the earlier failure was passing.
            refusal.reason = "could not be opened, although it opens now";
        }
    } else if (errno == EBUSY) {
        refusal.kind = PortRefusalKind::Busy;
        const std::optional<std::string> holder = OpenHolder(info.st_rdev);
        refusal.reason = holder ? "busy: held by " + *holder : "busy: in use by another program";
    } else {
        refusal.reason = std::string("could not be opened: ") + std::strerror(errno);
    }
    return refusal;
}

// Reads the /sys/dev/char/MAJOR:MINOR/subsystem link, for example /sys/dev/char/4:64/subsystem for
// device 4:64. If the link is missing or unreadable the result is false, so a device of unknown
// class is still treated as a possible terminal.
bool DevicePortInspector::KnownNotTerminal(unsigned long device) {
    const fs::path entry = fs::path(places_.sysRoot) / "dev" / "char" /
                           (std::to_string(major(device)) + ":" + std::to_string(minor(device))) / "subsystem";
    std::error_code error;
    const fs::path subsystem = fs::read_symlink(entry, error);
    return !error && subsystem.filename() != "tty";
}

std::optional<std::string> DevicePortInspector::LockHolder(const std::string& path) {
    // Lock files are named after the device: its file name ("LCK..ttyUSB0"), or its whole
    // path without "/dev/" and with '_' for '/' (as Qt names them), as given or resolved.
    std::vector<std::string> names;
    // For /dev/ttyUSB0 both forms are "ttyUSB0", and duplicates are kept out. For
    // /dev/serial/by-id/x they are "x" and "serial_by-id_x".
    auto addNames = [&names](const fs::path& device) {
        std::string flat = device.string();
        if (flat.rfind("/dev/", 0) == 0) flat.erase(0, 5);
        std::replace(flat.begin(), flat.end(), '/', '_');
        for (const std::string& name : {device.filename().string(), flat})
            if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
    };
    addNames(path);
    std::error_code error;
    // Resolving symbolic links adds the names of the real device, so a lock taken through the real
    // path is also found.
    const fs::path resolved = fs::canonical(path, error);
    if (!error) addNames(resolved);
    for (const std::string& folder : places_.lockFolders)
        for (const std::string& name : names) {
            const long pid = LockFilePid(fs::path(folder) / ("LCK.." + name));
            // A lock file whose PID is not alive is passed over. The first live one found, taking
            // folders in order and then names, is reported.
            if (ProcessAlive(pid)) return ProcessName(pid) + " (PID " + std::to_string(pid) + ")";
        }
    return std::nullopt;
}

std::optional<std::string> DevicePortInspector::OpenHolder(unsigned long device) {
    std::error_code error;
    // Only entries whose names are all digits are processes. If /proc cannot be read, the loop
    // yields nothing.
    for (const auto& process : fs::directory_iterator(places_.procRoot, error)) {
        const std::string pidText = process.path().filename().string();
        if (pidText.empty() || !std::all_of(pidText.begin(), pidText.end(), ::isdigit)) continue;
        std::error_code fdError;
        // A process whose fd folder cannot be read, for example one owned by another user, is
        // skipped.
        for (const auto& fd : fs::directory_iterator(process.path() / "fd", fdError)) {
            struct stat target {};
            // stat follows each descriptor link to its target, so the device numbers can be
            // compared with the refused device.
            if (::stat(fd.path().c_str(), &target) == 0 && S_ISCHR(target.st_mode) && target.st_rdev == device)
                return ProcessName(std::stol(pidText)) + " (PID " + pidText + ")";
        }
    }
    return std::nullopt;
}

std::string DevicePortInspector::ProcessName(long pid) {
    // Takes the first line of /proc/PID/comm. An unreadable or empty name falls back to "another
    // program".
    std::ifstream in(fs::path(places_.procRoot) / std::to_string(pid) / "comm");
    std::string name;
    if (in && std::getline(in, name) && !name.empty()) return name;
    return "another program";
}

}  // namespace kestrane
