// SPDX-License-Identifier: GPL-3.0-or-later
#include "log/ErrorLogging.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <ctime>
#include <filesystem>
#include <utility>

namespace kestrane {

ErrorLogging::ErrorLogging(std::string programFolder) : programFolder_(std::move(programFolder)) {}

ErrorLogging::~ErrorLogging() { Close_Log_File(); }

#ifdef _WIN32
constexpr char kSeparator = '\\';
#else
constexpr char kSeparator = '/';
#endif

std::string ErrorLogging::Log_File_Path(const std::string& fileName) const {
    if (!programFolder_.empty() && (programFolder_.back() == kSeparator || programFolder_.back() == '/'))
        return programFolder_ + fileName;
    return programFolder_ + kSeparator + fileName;
}

namespace {

#ifdef _WIN32

std::wstring Wide(const std::string& text) {
    const int n = ::MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(n > 0 ? n : 1), L'\0');
    if (n > 0) ::MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, wide.data(), n);
    wide.resize(wide.size() - 1);
    return wide;
}

std::string Narrow(const std::wstring& wide) {
    const int n = ::WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<std::size_t>(n > 0 ? n : 1), '\0');
    if (n > 0) ::WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), -1, text.data(), n, nullptr, nullptr);
    text.resize(text.size() - 1);
    return text;
}

// A path of any length: an absolute one gets the \\?\ prefix that lifts MAX_PATH.
std::wstring LongPath(const std::string& path) {
    std::wstring wide = Wide(path);
    for (wchar_t& c : wide)
        if (c == L'/') c = L'\\';
    if (wide.size() > 2 && wide[1] == L':' && wide[2] == L'\\') return L"\\\\?\\" + wide;
    return wide;
}

// A new log file at path, held open without delete or write sharing; -1 when there is
// none to be had. A log that a running copy holds cannot be deleted (sharing violation):
// that copy keeps it. A link or anything else at the path is removed itself, never
// followed, and the new file is only ever created.
std::intptr_t CreateLog(const std::string& path) {
    const std::wstring name = LongPath(path);
    if (!::DeleteFileW(name.c_str())) {
        const DWORD error = ::GetLastError();
        if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) return -1;
    }
    HANDLE h = ::CreateFileW(name.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return -1;
    return reinterpret_cast<std::intptr_t>(h);
}

bool WriteBytes(std::intptr_t file, const char* data, std::size_t size) {
    // Unbuffered: the line is in the system's hands when WriteFile returns.
    DWORD written = 0;
    return ::WriteFile(reinterpret_cast<HANDLE>(file), data, static_cast<DWORD>(size), &written, nullptr) &&
           written == size;
}

void CloseFile(std::intptr_t file) { ::CloseHandle(reinterpret_cast<HANDLE>(file)); }

void LocalTime(std::time_t now, std::tm& local) { ::localtime_s(&local, &now); }

#else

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
std::intptr_t CreateLog(const std::string& path) {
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

bool WriteBytes(std::intptr_t file, const char* data, std::size_t left) {
    // One write() per line: the line is in the kernel's hands when this returns, so it
    // is in the file even if the process dies right after.
    while (left > 0) {
        ssize_t n = ::write(static_cast<int>(file), data, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        left -= static_cast<std::size_t>(n);
    }
    return true;
}

void CloseFile(std::intptr_t file) { ::close(static_cast<int>(file)); }

void LocalTime(std::time_t now, std::tm& local) { ::localtime_r(&now, &local); }

#endif

}  // namespace

void ErrorLogging::Open_Log_File(const std::string& path) {
    Close_Log_File();
    file_ = CreateLog(path);

    // First line: medium date and medium time in the user's locale, e.g.
    // "Date = 07-Mar-99     Time = 05:34 PM".
    std::time_t now = std::time(nullptr);
    std::tm local{};
    LocalTime(now, local);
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
    if (file_ == -1) return;
    const std::string text = line + "\r\n";
    WriteBytes(file_, text.data(), text.size());
}

void ErrorLogging::Close_Log_File() {
    if (file_ != -1) CloseFile(file_);
    file_ = -1;
}

#ifdef _WIN32

std::string ProgramFolder() {
    // The buffer grows until the whole path fits: a path may be longer than MAX_PATH.
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (n == 0) return ".";
        if (n < path.size()) {
            path.resize(n);
            break;
        }
        path.resize(path.size() * 2);
    }
    if (path.rfind(L"\\\\?\\", 0) == 0) path.erase(0, 4);
    const std::size_t slash = path.find_last_of(L"\\/");
    if (slash == std::wstring::npos) return ".";
    // The root of a drive keeps its separator ("C:\\").
    return Narrow(path.substr(0, slash == 2 && path[1] == L':' ? 3 : slash));
}

namespace {

// True when a new file can be created in the folder (one that is removed again at once).
bool CanCreateFilesIn(const std::string& folder) {
    std::string probe = folder;
    if (!probe.empty() && probe.back() != '\\') probe += '\\';
    probe += ".kestrane-" + std::to_string(::GetCurrentProcessId()) + ".probe";
    HANDLE h = ::CreateFileW(LongPath(probe).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                             FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    ::CloseHandle(h);
    return true;
}

}  // namespace

std::string Log_Folder(const std::string& programFolder, const std::string& localAppData) {
    if (CanCreateFilesIn(programFolder)) return programFolder;
    if (localAppData.size() < 3 || localAppData[1] != ':') return programFolder;
    std::string folder = localAppData;
    if (folder.back() != '\\') folder += '\\';
    folder += "Kestrane";
    std::error_code error;
    std::filesystem::create_directories(std::filesystem::path(Wide(folder)), error);
    if (error || !CanCreateFilesIn(folder)) return programFolder;
    return folder;
}

#else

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

#endif

}  // namespace kestrane
