// SPDX-License-Identifier: GPL-3.0-or-later
#include "log/ErrorLogging.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <filesystem>
#include <utility>

namespace kestrane {

ErrorLogging::ErrorLogging(std::string programFolder) : programFolder_(std::move(programFolder)) {}

ErrorLogging::~ErrorLogging() { Close_Log_File(); }

std::string ErrorLogging::Log_File_Path(const std::string& fileName) const {
    if (!programFolder_.empty() && programFolder_.back() == '/') return programFolder_ + fileName;
    return programFolder_ + "/" + fileName;
}

namespace {

// Removes the log at path unless a running copy holds it. False when it is held. The
// file is locked while it is removed, so a copy that creates its log at this moment
// finds its new file gone rather than writing to one that nobody can see. A symbolic
// link is removed itself, never what it points to.
bool RemoveUnheldLog(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        ::unlink(path.c_str());
        return true;
    }
    struct stat held {}, there {};
    bool isFile = ::fstat(fd, &held) == 0 && S_ISREG(held.st_mode);
    if (isFile && ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
        ::close(fd);
        return false;
    }
    if (!isFile || (::lstat(path.c_str(), &there) == 0 && there.st_dev == held.st_dev && there.st_ino == held.st_ino))
        ::unlink(path.c_str());
    ::close(fd);
    return true;
}

// A new log file at path, locked; -1 when there is none to be had.
int CreateLog(const std::string& path) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        // The lock is looked at before anything is removed.
        if (!RemoveUnheldLog(path)) return -1;
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd < 0) {
            if (errno == EEXIST) continue;  // it reappeared: once more
            return -1;
        }
        // Another copy starting at the same moment may hold or have removed the new file:
        // then that copy keeps the log. A file system without locks still gets its log.
        struct stat created {};
        if ((::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) || ::fstat(fd, &created) != 0 ||
            created.st_nlink == 0) {
            ::close(fd);
            return -1;
        }
        return fd;
    }
    return -1;
}

}  // namespace

void ErrorLogging::Open_Log_File(const std::string& path) {
    Close_Log_File();
    fd_ = CreateLog(path);

    // First line: medium date and medium time in the user's locale, e.g.
    // "Date = 07-Mar-99     Time = 05:34 PM".
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char date[64] = "";
    std::strftime(date, sizeof date, "%d-%b-%y", &local);
    Write_Log(std::string("Date = ") + date + "     Time = " + Medium_Time_Text(local));
}

std::string Medium_Time_Text(const std::tm& time) {
    char text[64] = "";
    std::strftime(text, sizeof text, "%p", &time);
    // A locale without AM/PM designators (German, French, Polish...) would leave a bare
    // 12-hour time that cannot tell 03:20 from 15:20: it gets the 24-hour form instead.
    if (text[0] == '\0') {
        std::strftime(text, sizeof text, "%H:%M", &time);
    } else {
        std::strftime(text, sizeof text, "%I:%M %p", &time);
    }
    return text;
}

void ErrorLogging::Write_Log(const std::string& line) {
    if (fd_ < 0) return;
    // One write() per line: the line is in the kernel's hands when this returns, so it
    // is in the file even if the process dies right after.
    std::string text = line + "\r\n";
    const char* data = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        ssize_t n = ::write(fd_, data, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        data += n;
        left -= static_cast<std::size_t>(n);
    }
}

void ErrorLogging::Close_Log_File() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

std::string ProgramFolder() {
    std::error_code error;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return ".";
    return exe.parent_path().string();
}

std::string Log_Folder(const std::string& programFolder, const char* stateHome, const char* home) {
    if (::faccessat(AT_FDCWD, programFolder.c_str(), W_OK | X_OK, AT_EACCESS) == 0) return programFolder;
    std::filesystem::path state;
    if (stateHome && stateHome[0] == '/')
        state = stateHome;
    else if (home && home[0] == '/')
        state = std::filesystem::path(home) / ".local/state";
    else
        return programFolder;
    // Folders that are missing are made for the user alone, as the state folder should be.
    std::filesystem::path folder = state / "kestrane", made;
    for (const auto& part : folder) {
        made /= part;
        if (::mkdir(made.c_str(), 0700) != 0 && errno != EEXIST) return programFolder;
    }
    if (::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0) return programFolder;
    return folder.string();
}

}  // namespace kestrane
