// SPDX-License-Identifier: GPL-3.0-or-later
// Whole-file reads and atomic stores on Windows: wide-character paths of any length, the
// whole text replaced in one step, a temporary file held without sharing while it is
// written, the read-only attribute respected.
#include "settings/AtomicFile.h"
#include "settings/TemporaryName.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string_view>
#include <utility>
#include <vector>

namespace kestrane {

namespace {

namespace fs = std::filesystem;

// A handle closed when it goes out of scope, unless closed before.
class Handle {
public:
    explicit Handle(HANDLE h) : h_(h) {}
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    ~Handle() { Close(); }
    HANDLE Get() const { return h_; }
    bool Valid() const { return h_ != INVALID_HANDLE_VALUE; }
    bool Close() {
        if (!Valid()) return true;
        HANDLE h = h_;
        h_ = INVALID_HANDLE_VALUE;
        return ::CloseHandle(h) != 0;
    }

private:
    HANDLE h_;
};

// A path as Windows takes it at any length: an absolute path gets the \\?\ prefix, which
// lifts the MAX_PATH limit.
std::wstring LongPath(const fs::path& path) {
    std::wstring text = path.wstring();
    for (wchar_t& c : text)
        if (c == L'/') c = L'\\';
    if (path.is_absolute() && text.rfind(L"\\\\", 0) != 0) return L"\\\\?\\" + text;
    return text;
}

FileIdentity IdentityOf(const BY_HANDLE_FILE_INFORMATION& info) {
    auto wide = [](DWORD high, DWORD low) { return (static_cast<std::uint64_t>(high) << 32) | low; };
    // Windows keeps no change time here; the creation time stands in (a replacement is a
    // new file with a new index anyway).
    return FileIdentity{info.dwVolumeSerialNumber, wide(info.nFileIndexHigh, info.nFileIndexLow),
                        wide(info.nFileSizeHigh, info.nFileSizeLow),
                        static_cast<long long>(wide(info.ftLastWriteTime.dwHighDateTime, info.ftLastWriteTime.dwLowDateTime)),
                        static_cast<long long>(wide(info.ftCreationTime.dwHighDateTime, info.ftCreationTime.dwLowDateTime))};
}

FileRead ReadFileAt(const fs::path& path, std::string& text, std::uintmax_t maxBytes,
                    BY_HANDLE_FILE_INFORMATION* read = nullptr) {
    // Others may read and write it meanwhile, as editors do; only a plain file is read.
    Handle file(::CreateFileW(LongPath(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!file.Valid()) {
        const DWORD error = ::GetLastError();
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? FileRead::Missing : FileRead::Failed;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (::GetFileType(file.Get()) != FILE_TYPE_DISK || !::GetFileInformationByHandle(file.Get(), &info) ||
        (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0)
        return FileRead::Failed;
    if ((static_cast<std::uintmax_t>(info.nFileSizeHigh) << 32 | info.nFileSizeLow) > maxBytes) return FileRead::TooLarge;
    if (read) *read = info;
    // A file that grows while it is read is cut off at the limit.
    text.clear();
    char buffer[65536];
    for (;;) {
        DWORD got = 0;
        if (!::ReadFile(file.Get(), buffer, sizeof buffer, &got, nullptr)) return FileRead::Failed;
        if (got == 0) break;
        text.append(buffer, static_cast<std::size_t>(std::min<std::uintmax_t>(got, maxBytes - text.size())));
        if (text.size() >= maxBytes) break;
    }
    return FileRead::Read;
}

// Puts data in the place of target: a new temporary file beside it, held without
// sharing while it is written and flushed, then swapped in. An existing target is
// replaced with ReplaceFileW, which keeps its attributes and security; a new one is
// moved into place, written through.
bool ReplaceWhole(const fs::path& target, std::string_view data, bool exists) {
    const fs::path folder = target.parent_path();
    fs::path temporary;
    HANDLE created = INVALID_HANDLE_VALUE;
    for (int attempt = 0; attempt < 16 && created == INVALID_HANDLE_VALUE; ++attempt) {
        temporary = folder / TemporaryName(target.filename().string());
        created = ::CreateFileW(LongPath(temporary).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
        if (created == INVALID_HANDLE_VALUE && ::GetLastError() != ERROR_FILE_EXISTS) return false;
    }
    Handle file(created);
    if (!file.Valid()) return false;

    bool ok = true;
    while (ok && !data.empty()) {
        DWORD written = 0;
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(data.size(), 1u << 20));
        ok = ::WriteFile(file.Get(), data.data(), chunk, &written, nullptr) && written > 0;
        data.remove_prefix(written);
    }
    if (ok) ok = ::FlushFileBuffers(file.Get()) != 0;
    if (!file.Close()) ok = false;
    if (ok) {
        const std::wstring to = LongPath(target), from = LongPath(temporary);
        if (exists)
            ok = ::ReplaceFileW(to.c_str(), from.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr,
                                nullptr) != 0;
        else
            ok = ::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
    }
    if (!ok) ::DeleteFileW(LongPath(temporary).c_str());
    return ok;
}

bool ReadOnly(const fs::path& path) {
    const DWORD attributes = ::GetFileAttributesW(LongPath(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0;
}

// Every missing folder on the way, at any depth.
bool MakeFolder(const fs::path& folder) {
    fs::path made;
    for (const fs::path& part : folder) {
        made /= part;
        if (!made.has_relative_path()) continue;  // "C:\\" itself
        const std::wstring path = LongPath(made);
        if (!::CreateDirectoryW(path.c_str(), nullptr) && ::GetLastError() != ERROR_ALREADY_EXISTS) return false;
    }
    const DWORD attributes = ::GetFileAttributesW(LongPath(folder).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

}  // namespace

FileRead Read_Whole_File(const std::string& path, std::string& text, std::uintmax_t maxBytes, FileIdentity* identity) {
    BY_HANDLE_FILE_INFORMATION info{};
    const FileRead outcome = ReadFileAt(fs::u8path(path), text, maxBytes, &info);
    if (identity && outcome == FileRead::Read) *identity = IdentityOf(info);
    return outcome;
}

std::optional<FileIdentity> Identity_Of(const std::string& path) {
    Handle file(::CreateFileW(LongPath(fs::u8path(path)).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    BY_HANDLE_FILE_INFORMATION info{};
    if (!file.Valid() || !::GetFileInformationByHandle(file.Get(), &info)) return std::nullopt;
    return IdentityOf(info);
}

bool Is_Marked_Read_Only(const std::filesystem::path& path) { return ReadOnly(path); }

bool Store_File(const std::filesystem::path& path, const FileEdit& edit) {
    std::string text;
    const FileRead outcome = ReadFileAt(path, text, std::numeric_limits<std::uintmax_t>::max());
    if (outcome != FileRead::Read && outcome != FileRead::Missing) return false;  // never replace a file that could not be read
    // A replacement would ignore the attribute: a read-only file is one that cannot be stored.
    if (outcome == FileRead::Read && ReadOnly(path)) return false;
    std::optional<std::string> updated = edit(outcome == FileRead::Read ? &text : nullptr);
    if (!updated) return false;
    if (outcome == FileRead::Read) return *updated == text || ReplaceWhole(path, *updated, true);
    if (!MakeFolder(path.parent_path())) return false;
    return ReplaceWhole(path, *updated, false);
}

void Remove_Stale_Temporary_Files(const std::filesystem::path& folder, const std::string& fileName) {
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error)) {
        if (!IsTemporaryName(entry.path().filename().string(), fileName)) continue;
        // A running store holds its file open without sharing, so the delete fails for it;
        // a killed store's file is free.
        ::DeleteFileW(LongPath(entry.path()).c_str());
    }
}

bool Move_Aside(const std::filesystem::path& path, const std::string& newName) {
    // Without MOVEFILE_REPLACE_EXISTING a move never replaces an existing name.
    return ::MoveFileExW(LongPath(path).c_str(), LongPath(path.parent_path() / fs::u8path(newName)).c_str(),
                         MOVEFILE_WRITE_THROUGH) != 0;
}

}  // namespace kestrane
