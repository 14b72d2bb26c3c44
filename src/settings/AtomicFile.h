// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Whole-file reads and atomic stores for the program's settings files (Kestrane.ini,
// kestrane.json) and the files a user imports and exports.
//
// Reading: only a regular file is read, opened without blocking, so a FIFO in its place
// cannot hang the program; a file larger than the reader allows is refused by its size
// before anything is read, and a file that grows while it is read is cut off there.
//
// Storing: a file is never seen half-written, even when the program or the machine
// stops in the middle. The whole new text goes to a temporary file in the same folder
// (".<name>.<8 hex digits>.tmp"), created with the old file's permission bits and owner
// before any byte is written, flushed to disk and then renamed over the old file; the
// folder is flushed after that. The store holds an exclusive flock on its temporary
// file from creation until after the rename, which is how Remove_Stale_Temporary_Files
// tells a killed store's leftover from a running one. When anything fails the old file
// stays as it was and the temporary file is removed. A text that is already stored
// causes no write at all. A file the user may not write (say 0444) is not replaced. A
// file that is a symbolic link is stored at the place it points to, also when that
// place does not exist yet, so the link stays. A missing folder is created by the first
// store (not the missing folder of a link's target).
//
// On Windows (AtomicFileWin32.cpp) the same promises hold with the system's own means:
// paths of any length; the temporary file is held open without sharing until it has
// taken the old file's place (ReplaceFileW, which keeps the old file's attributes and
// security, or MoveFileExW for a new file, written through); a file with the read-only
// attribute is not replaced; symbolic links are not followed.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <optional>
#include <string>

namespace kestrane {

enum class FileRead { Read, Missing, Failed, TooLarge };

// What identifies the contents of a file short of reading it: device (volume) and inode
// (file index), size, modification and change times.
struct FileIdentity {
    std::uint64_t device = 0, inode = 0, size = 0;
    long long modified = 0, changed = 0;
    bool operator==(const FileIdentity&) const = default;
};

// Reads the whole file at path into text. `identity` receives the identity of the file read.
FileRead Read_Whole_File(const std::string& path, std::string& text,
                         std::uintmax_t maxBytes = std::numeric_limits<std::uintmax_t>::max(),
                         FileIdentity* identity = nullptr);

// The identity of the file at path now (links followed); no value when there is none.
std::optional<FileIdentity> Identity_Of(const std::string& path);

// Replaces the file at path with the text that `edit` makes of its present text (null
// when there is no file yet). `edit` returns nothing to refuse the store. True when the
// file holds the edited text afterwards.
using FileEdit = std::function<std::optional<std::string>(const std::string* present)>;
bool Store_File(const std::filesystem::path& path, const FileEdit& edit);

// Removes the temporary files that stores of the named file in the folder left behind
// when they were killed: files of the temporary-file pattern, beside the file (or
// beside the place its link points to), that no running store holds locked.
void Remove_Stale_Temporary_Files(const std::filesystem::path& folder, const std::string& fileName);

// True when the file at path is read-only by its owner's wish: it has no write bit at all
// (Linux; links followed) or the read-only attribute (Windows). Store_File leaves such a
// file alone.
bool Is_Marked_Read_Only(const std::filesystem::path& path);

// Renames the file at path to a new name in the same folder, never over an existing
// file; true when it was moved.
bool Move_Aside(const std::filesystem::path& path, const std::string& newName);

}  // namespace kestrane
