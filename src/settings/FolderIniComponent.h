#pragma once
// The INI component over the settings files of one folder. A file name is a bare name
// that is looked for in that folder.
//
// A value is stored so that the file is never seen half-written, even when the program
// or the machine stops in the middle: the whole new text goes to a temporary file in the
// same folder, which is flushed to disk and then renamed over the old file, and the
// folder is flushed after that. The new file keeps the old one's permission bits and
// owner. When anything fails the old file stays as it was and the temporary file is
// removed. A value that is already stored as given causes no write at all. A missing
// folder is created by the first value stored.
#include <filesystem>

#include "settings/IniComponent.h"

namespace kestrane {

class FolderIniComponent final : public IniComponent {
public:
    explicit FolderIniComponent(std::filesystem::path folder);

    const std::filesystem::path& Folder() const { return folder_; }

    std::optional<std::string> Get_Value(const std::string& fileName, const std::string& section,
                                         const std::string& key) override;
    bool Set_Value(const std::string& fileName, const std::string& section, const std::string& key,
                   const std::string& value) override;

private:
    std::filesystem::path folder_;
};

}  // namespace kestrane
