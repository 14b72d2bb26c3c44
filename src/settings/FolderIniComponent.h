#pragma once
// The INI component over the settings files of one folder. A file name is a bare name
// that is looked for in that folder.
//
// Reading: a file is read and parsed once and kept; every later look-up is answered
// from what was kept, as long as the file is still the one that was read (same device,
// inode, size, modification and change times: one stat per look-up). A file changed by
// someone else is read again; a store drops what was kept.
//
// Storing: the file is never seen half-written, even when the program or the machine
// stops in the middle. The whole new text goes to a temporary file in the same folder
// (".<name>.<8 hex digits>.tmp"), created with the old file's permission bits and owner
// before any byte is written, flushed to disk and then renamed over the old file; the
// folder is flushed after that. The store holds an exclusive flock on its temporary
// file from creation until after the rename, which is how Remove_Stale_Temporary_Files
// tells a killed store's leftover from a running one. When anything fails the old file
// stays as it was and the temporary file is removed. A value that is already stored as
// given causes no write at all. A file the user may not write (say 0444) is not
// replaced. A settings file that is a symbolic link is stored at the place it points
// to, also when that place does not exist yet, so the link stays. A missing settings
// folder is created by the first value stored.
#include <filesystem>
#include <map>
#include <memory>

#include <sys/types.h>

#include "settings/IniComponent.h"

namespace kestrane {

class IniSnapshot;

class FolderIniComponent final : public IniComponent {
public:
    explicit FolderIniComponent(std::filesystem::path folder);
    ~FolderIniComponent() override;

    const std::filesystem::path& Folder() const { return folder_; }

    std::optional<std::string> Get_Value(const std::string& fileName, const std::string& section,
                                         const std::string& key) override;
    bool Set_Value(const std::string& fileName, const std::string& section, const std::string& key,
                   const std::string& value) override;
    // All values in one replacement of the file: either all are stored or none.
    bool Set_Values(const std::string& fileName, const std::string& section, const KeyValues& values) override;

    // Removes the temporary files that stores of the named file left behind when they
    // were killed: files of the temporary-file pattern, beside the file (or beside the
    // place its link points to), that no running store holds locked.
    void Remove_Stale_Temporary_Files(const std::string& fileName);

private:
    // What identifies the contents of a file that was read, short of reading it again.
    struct Identity {
        dev_t device = 0;
        ino_t inode = 0;
        off_t size = 0;
        long long modified = 0, changed = 0;  // nanoseconds
        bool operator==(const Identity&) const = default;
    };
    struct Kept {
        Identity identity;
        std::unique_ptr<IniSnapshot> snapshot;
    };

    std::filesystem::path folder_;
    std::map<std::string, Kept> kept_;
};

}  // namespace kestrane
