#include "shell/ErrorLogging.h"

#include <fcntl.h>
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

void ErrorLogging::Open_Log_File(const std::string& path) {
    Close_Log_File();
    ::unlink(path.c_str());
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);

    // First line: medium date and medium time in the user's locale, e.g.
    // "Date = 07-Mar-99     Time = 05:34 PM".
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char date[64] = "", time[64] = "";
    std::strftime(date, sizeof date, "%d-%b-%y", &local);
    std::strftime(time, sizeof time, "%I:%M %p", &local);
    Write_Log(std::string("Date = ") + date + "     Time = " + time);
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

}  // namespace kestrane
