// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Settings files looked for in two folders: the user's own folder first, then a shared
// one (on Windows, %APPDATA%\Kestrane and then the Windows folder). A file is read from
// the first folder that has it, and stored back into the same file. When that is the
// shared folder's file and it cannot be stored there (a folder the user may not write),
// the whole file, every other section included, is stored with the change into the
// user's folder, which is read first from then on. A file marked read-only (no write
// bits, the read-only attribute) is left alone in either folder and nothing is stored. A
// file that is in neither folder is created in the user's.
#include <string>

#include "settings/IniComponent.h"

namespace kestrane {

class FolderIniComponent;

class LayeredIniComponent final : public IniComponent {
public:
    // Both must outlive this component.
    LayeredIniComponent(FolderIniComponent& user, FolderIniComponent& shared);

    std::optional<std::string> Get_Value(const std::string& fileName, const std::string& section,
                                         const std::string& key) override;
    bool Set_Value(const std::string& fileName, const std::string& section, const std::string& key,
                   const std::string& value) override;
    bool Set_Values(const std::string& fileName, const std::string& section, const KeyValues& values) override;

    // The folder whose file is read, for the named file.
    FolderIniComponent& Source(const std::string& fileName);

private:
    FolderIniComponent& user_;
    FolderIniComponent& shared_;
};

}  // namespace kestrane
