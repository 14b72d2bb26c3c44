// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/AtomicFile.h"
#include "settings/TemporaryName.h"

#include <cerrno>
#include <cstdio>
#include <string_view>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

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

FileRead ReadFile(const std::string& path, std::string& text, std::uintmax_t maxBytes, struct stat* read) {
    // Non-blocking, so that a FIFO in the file's place cannot hang the program; only a
    // regular file is read.
    Descriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (file.Get() < 0) return errno == ENOENT ? FileRead::Missing : FileRead::Failed;
    struct stat info {};
    if (::fstat(file.Get(), &info) != 0 || !S_ISREG(info.st_mode)) return FileRead::Failed;
    if (static_cast<std::uintmax_t>(info.st_size) > maxBytes) return FileRead::TooLarge;
    if (read) *read = info;
    // Straight into a text of the file's size; a file that grows meanwhile is read on,
    // up to the limit.
    text.assign(static_cast<std::size_t>(info.st_size), '\0');
    std::size_t used = 0;
    char more[8192];
    for (;;) {
        const bool full = used == text.size();
        ssize_t n = full ? ::read(file.Get(), more, sizeof more) : ::read(file.Get(), text.data() + used, text.size() - used);
        if (n < 0) {
            if (errno == EINTR) continue;
            return FileRead::Failed;
        }
        if (n == 0) break;
        if (full) text.append(more, static_cast<std::size_t>(n));
        used += static_cast<std::size_t>(n);
        if (used > maxBytes) {
            text.clear();
            return FileRead::TooLarge;
        }
    }
    text.resize(used);
    return FileRead::Read;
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

// Puts data in the place of target: temporary file, flush, rename, flush the folder.
// The temporary file has its final owner and permission bits before it holds a byte,
// and it stays locked until it has taken the target's place.
bool ReplaceFile(const std::filesystem::path& target, std::string_view data, const struct stat* original) {
    std::filesystem::path folder = target.parent_path();
    if (folder.empty()) folder = ".";
    // Never wider than the old file's bits (the umask may narrow them; fchmod below
    // sets them exactly). A new file gets what the umask allows.
    const mode_t createMode = original ? (original->st_mode & 0777) : 0666;
    std::string temporary;
    int fd = -1;
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
        temporary = (folder / TemporaryName(target.filename().string())).string();
        fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, createMode);
        if (fd < 0) {
            if (errno != EEXIST) return false;
            continue;
        }
        // A start-up that cleans up may have taken this file for a leftover between its
        // creation and the lock: it is then no longer in the folder. Take another name.
        struct stat created {};
        if (::flock(fd, LOCK_EX) != 0 || ::fstat(fd, &created) != 0 || created.st_nlink == 0) {
            ::close(fd);
            fd = -1;
        }
    }
    if (fd < 0) return false;
    Descriptor file(fd);

    bool ok = true;
    if (original) {
        struct stat now {};
        ok = ::fstat(file.Get(), &now) == 0;
        if (ok && (now.st_uid != original->st_uid || now.st_gid != original->st_gid))
            ok = ::fchown(file.Get(), original->st_uid, original->st_gid) == 0;
        if (ok) ok = ::fchmod(file.Get(), original->st_mode & 07777) == 0;
    }
    if (ok) ok = WriteAll(file.Get(), data);
    if (ok) ok = ::fsync(file.Get()) == 0;
    // A second descriptor of the same open file keeps the lock while the first one is
    // closed, so that a failing close is still seen before the rename.
    Descriptor lock(ok ? ::dup(file.Get()) : -1);
    if (lock.Get() < 0) ok = false;
    if (!file.Close()) ok = false;
    if (ok) ok = ::rename(temporary.c_str(), target.c_str()) == 0;
    if (!ok) {
        ::unlink(temporary.c_str());
        return false;
    }
    return SyncFolder(folder.string());
}

// Where a store of the file at path puts its text: the file itself, or for a symbolic
// link the place that the link finally points to, also when nothing is there yet. No
// value for a loop of links.
std::optional<std::filesystem::path> StoreTarget(const std::filesystem::path& path, bool& throughLink) {
    throughLink = false;
    std::filesystem::path current = path;
    for (int hop = 0; hop < 40; ++hop) {
        struct stat info {};
        if (::lstat(current.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return current;
        std::error_code error;
        std::filesystem::path next = std::filesystem::read_symlink(current, error);
        if (error) return std::nullopt;
        current = next.is_absolute() ? next : current.parent_path() / next;
        throughLink = true;
    }
    return std::nullopt;
}

}  // namespace

namespace {

FileIdentity IdentityOf(const struct stat& info) {
    return FileIdentity{static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino),
                        static_cast<std::uint64_t>(info.st_size),
                        info.st_mtim.tv_sec * 1'000'000'000LL + info.st_mtim.tv_nsec,
                        info.st_ctim.tv_sec * 1'000'000'000LL + info.st_ctim.tv_nsec};
}

}  // namespace

std::optional<FileIdentity> Identity_Of(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return std::nullopt;
    return IdentityOf(info);
}

FileRead Read_Whole_File(const std::string& path, std::string& text, std::uintmax_t maxBytes, FileIdentity* identity) {
    struct stat info {};
    const FileRead outcome = ReadFile(path, text, maxBytes, &info);
    if (identity && outcome == FileRead::Read) *identity = IdentityOf(info);
    return outcome;
}

bool Is_Marked_Read_Only(const std::filesystem::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && (info.st_mode & 0222) == 0;
}

bool Store_File(const std::filesystem::path& path, const FileEdit& edit) {
    bool throughLink = false;
    std::optional<std::filesystem::path> target = StoreTarget(path, throughLink);
    if (!target) return false;

    std::string text;
    struct stat original {};
    FileRead outcome = ReadFile(target->string(), text, std::numeric_limits<std::uintmax_t>::max(), &original);
    if (outcome != FileRead::Read && outcome != FileRead::Missing) return false;  // never replace a file that could not be read
    // A rename would replace a file whatever its own write permission says: a file the
    // user may not write is one that cannot be stored. A file without any write bit is
    // read-only by the user's wish, also for root, whom access() lets write anything.
    if (outcome == FileRead::Read &&
        ((original.st_mode & 0222) == 0 || ::faccessat(AT_FDCWD, target->c_str(), W_OK, AT_EACCESS) != 0))
        return false;

    std::optional<std::string> updated = edit(outcome == FileRead::Read ? &text : nullptr);
    if (!updated) return false;

    if (outcome == FileRead::Read) {
        if (*updated == text) return true;
        text.clear();
        text.shrink_to_fit();
        return ReplaceFile(*target, *updated, &original);
    }
    // A link's missing target is created where the link points; a missing settings
    // folder of our own is created.
    if (!throughLink) {
        std::error_code error;
        std::filesystem::create_directories(target->parent_path(), error);
        if (error) return false;
    }
    return ReplaceFile(*target, *updated, nullptr);
}

void Remove_Stale_Temporary_Files(const std::filesystem::path& folder, const std::string& fileName) {
    // Stores write their temporary files beside the file they replace.
    bool throughLink = false;
    std::vector<std::pair<std::filesystem::path, std::string>> places{{folder, fileName}};
    std::optional<std::filesystem::path> target = StoreTarget(folder / fileName, throughLink);
    if (target && throughLink) places.emplace_back(target->parent_path(), target->filename().string());
    for (const auto& [place, name] : places) {
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(place, error)) {
            if (!IsTemporaryName(entry.path().filename().string(), name)) continue;
            const std::string path = entry.path().string();
            Descriptor file(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
            struct stat held {}, there {};
            if (file.Get() < 0 || ::fstat(file.Get(), &held) != 0 || !S_ISREG(held.st_mode)) continue;
            // A running store holds its file locked; a killed one's lock went with it.
            if (::flock(file.Get(), LOCK_EX | LOCK_NB) != 0) continue;
            // Removed while locked, and only if the name still names the file locked.
            if (::lstat(path.c_str(), &there) == 0 && there.st_dev == held.st_dev && there.st_ino == held.st_ino)
                ::unlink(path.c_str());
        }
    }
}

bool Move_Aside(const std::filesystem::path& path, const std::string& newName) {
    const std::filesystem::path target = path.parent_path() / newName;
    // A hard link never replaces an existing name; the old name goes once the new one holds the file.
    if (::link(path.c_str(), target.c_str()) == 0) {
        if (::unlink(path.c_str()) == 0) return true;
        ::unlink(target.c_str());
        return false;
    }
    // File systems without hard links: rename when the name is free.
    struct stat there {};
    if (errno == EEXIST || ::lstat(target.c_str(), &there) == 0) return false;
    return ::rename(path.c_str(), target.c_str()) == 0;
}

}  // namespace kestrane
