#include "settings/FolderIniComponent.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string_view>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "settings/IniText.h"

namespace kestrane {

namespace {

// A file descriptor that is closed when it goes out of scope, unless closed before
// (where the result of close() matters).
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    int Get() const { return fd_; }
    bool Close() {
        int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0;
    }

private:
    int fd_;
};

bool IsBareName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

enum class ReadOutcome { Read, Missing, Failed };

ReadOutcome ReadWholeFile(const std::string& path, std::string& text) {
    // Non-blocking, so that a FIFO in the file's place cannot hang the program; only a
    // regular file is read.
    Descriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (file.Get() < 0) return errno == ENOENT ? ReadOutcome::Missing : ReadOutcome::Failed;
    struct stat info {};
    if (::fstat(file.Get(), &info) != 0 || !S_ISREG(info.st_mode)) return ReadOutcome::Failed;
    text.clear();
    text.reserve(static_cast<std::size_t>(info.st_size));
    char buffer[8192];
    for (;;) {
        ssize_t n = ::read(file.Get(), buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            return ReadOutcome::Failed;
        }
        if (n == 0) return ReadOutcome::Read;
        text.append(buffer, static_cast<std::size_t>(n));
    }
}

bool WriteAll(int fd, std::string_view data) {
    while (!data.empty()) {
        ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

bool SyncFolder(const std::string& folder) {
    Descriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.Get() < 0) return false;
    // Some file systems cannot flush a directory and say so with EINVAL; the rename is
    // then as durable as they make it.
    if (::fsync(dir.Get()) != 0 && errno != EINVAL) return false;
    return dir.Close();
}

std::string RandomSuffix() {
    static thread_local std::mt19937 generator{std::random_device{}()};
    char text[16];
    std::snprintf(text, sizeof text, "%08x", static_cast<unsigned>(generator()));
    return text;
}

// Puts data in the place of target: temporary file, flush, rename, flush the folder.
bool ReplaceFile(const std::filesystem::path& target, std::string_view data, const struct stat* original) {
    std::filesystem::path folder = target.parent_path();
    if (folder.empty()) folder = ".";
    std::string temporary;
    int fd = -1;
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
        temporary = (folder / ("." + target.filename().string() + "." + RandomSuffix() + ".tmp")).string();
        // 0666 lets the umask decide the bits of a new file; an existing file's own bits
        // are set below.
        fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) return false;
    }
    if (fd < 0) return false;
    Descriptor file(fd);

    bool ok = WriteAll(file.Get(), data);
    if (ok && original) {
        struct stat now {};
        ok = ::fstat(file.Get(), &now) == 0;
        if (ok && (now.st_uid != original->st_uid || now.st_gid != original->st_gid))
            ok = ::fchown(file.Get(), original->st_uid, original->st_gid) == 0;
        if (ok) ok = ::fchmod(file.Get(), original->st_mode & 07777) == 0;
    }
    if (ok) ok = ::fsync(file.Get()) == 0;
    if (!file.Close()) ok = false;
    if (ok) ok = ::rename(temporary.c_str(), target.c_str()) == 0;
    if (!ok) {
        ::unlink(temporary.c_str());
        return false;
    }
    return SyncFolder(folder.string());
}

}  // namespace

FolderIniComponent::FolderIniComponent(std::filesystem::path folder) : folder_(std::move(folder)) {
    if (folder_.empty()) folder_ = ".";
}

std::optional<std::string> FolderIniComponent::Get_Value(const std::string& fileName, const std::string& section,
                                                         const std::string& key) {
    if (!IsBareName(fileName)) return std::nullopt;
    std::string text;
    if (ReadWholeFile((folder_ / fileName).string(), text) != ReadOutcome::Read) return std::nullopt;
    return FindIniValue(text, section, key);
}

bool FolderIniComponent::Set_Value(const std::string& fileName, const std::string& section, const std::string& key,
                                   const std::string& value) {
    if (!IsBareName(fileName)) return false;
    // A settings file that is a symbolic link is replaced at the place it points to, so
    // the link stays.
    std::filesystem::path target = folder_ / fileName;
    if (char* resolved = ::realpath(target.c_str(), nullptr)) {
        target = resolved;
        std::free(resolved);
    }

    std::string text;
    ReadOutcome outcome = ReadWholeFile(target.string(), text);
    if (outcome == ReadOutcome::Failed) return false;  // never replace a file that could not be read
    std::optional<std::string> updated = SetIniValue(text, section, key, value);
    if (!updated) return false;

    if (outcome == ReadOutcome::Read) {
        if (*updated == text) return true;
        struct stat original {};
        if (::stat(target.c_str(), &original) != 0) return false;
        return ReplaceFile(target, *updated, &original);
    }
    std::error_code error;
    std::filesystem::create_directories(target.parent_path(), error);
    if (error) return false;
    return ReplaceFile(target, *updated, nullptr);
}

}  // namespace kestrane
