// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/LayeredIniComponent.h"

#include "settings/FolderIniComponent.h"
#include "settings/IniText.h"

namespace kestrane {

LayeredIniComponent::LayeredIniComponent(FolderIniComponent& user, FolderIniComponent& shared)
    : user_(user), shared_(shared) {}

FolderIniComponent& LayeredIniComponent::Source(const std::string& fileName) {
    if (!user_.Has_File(fileName) && shared_.Has_File(fileName)) return shared_;
    return user_;
}

std::optional<std::string> LayeredIniComponent::Get_Value(const std::string& fileName, const std::string& section,
                                                          const std::string& key) {
    return Source(fileName).Get_Value(fileName, section, key);
}

bool LayeredIniComponent::Set_Value(const std::string& fileName, const std::string& section, const std::string& key,
                                    const std::string& value) {
    return Set_Values(fileName, section, {{key, value}});
}

bool LayeredIniComponent::Set_Values(const std::string& fileName, const std::string& section,
                                     const KeyValues& values) {
    FolderIniComponent& source = Source(fileName);
    if (&source == &user_) return user_.Set_Values(fileName, section, values);
    if (shared_.Set_Values(fileName, section, values)) return true;
    // A file marked read-only stays as it is, its values unstored, as in the user's folder.
    if (shared_.Is_Read_Only(fileName)) return false;
    // The shared folder could not be written: the user's folder gets all of the file, changed.
    std::optional<std::string> text = shared_.Read_Text(fileName);
    if (!text) return false;
    for (const auto& [key, value] : values) {
        std::optional<std::string> next = SetIniValue(*text, section, key, value);
        if (!next) return false;
        text = std::move(next);
    }
    return user_.Store_Text(fileName, *text);
}

}  // namespace kestrane
