// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The INI component over the settings files of one folder. A file name is a bare name
// that is looked for in that folder.
//
// Reading: a file is read and parsed once and kept; every later look-up is answered
// from what was kept, as long as the file is still the one that was read (same device,
// inode, size, modification and change times: one stat per look-up). A file changed by
// someone else is read again; a store drops what was kept.
//
// Storing: one atomic replacement of the whole file, with the permission and link
// rules of Store_File (settings/AtomicFile.h).
#include <filesystem>
#include <map>
#include <memory>

#include "settings/AtomicFile.h"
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

    // True when something is at the named file's place (a file that may or may not be
    // readable).
    bool Has_File(const std::string& fileName) const;
    // True when the named file is read-only by its owner's wish (see Is_Marked_Read_Only).
    bool Is_Read_Only(const std::string& fileName) const;
    // The whole text of the named file; no value when it is missing or cannot be read.
    std::optional<std::string> Read_Text(const std::string& fileName) const;
    // Puts the text in the named file's place as a store does (whole file, atomic,
    // folder created when missing); false when it could not, leaving the file as it was.
    bool Store_Text(const std::string& fileName, const std::string& text);

private:
    struct Kept {
        FileIdentity identity;
        std::unique_ptr<IniSnapshot> snapshot;
    };

    std::filesystem::path folder_;
    std::map<std::string, Kept> kept_;
};

}  // namespace kestrane
