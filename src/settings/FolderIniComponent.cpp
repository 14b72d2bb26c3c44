// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/FolderIniComponent.h"

#include <limits>

#include "settings/AtomicFile.h"
#include "settings/IniText.h"

namespace kestrane {

namespace {

// True only for a name that stays inside folder_: not empty, not "." or "..", no path separator
// (on Windows also backslash and colon) and no NUL byte. Every public method checks this first.
bool IsBareName(const std::string& name) {
#ifdef _WIN32
    const char* separators = "/\\:";
#else
    const char* separators = "/";
#endif
    return !name.empty() && name != "." && name != ".." && name.find_first_of(separators) == std::string::npos &&
           name.find('\0') == std::string::npos;
}

}  // namespace

FolderIniComponent::FolderIniComponent(std::filesystem::path folder) : folder_(std::move(folder)) {
    // An empty folder is taken as the current folder.
    if (folder_.empty()) folder_ = ".";
}

FolderIniComponent::~FolderIniComponent() = default;

std::optional<std::string> FolderIniComponent::Get_Value(const std::string& fileName, const std::string& section,
                                                         const std::string& key) {
    if (!IsBareName(fileName)) return std::nullopt;
    const std::string path = (folder_ / fileName).string();
    auto kept = kept_.find(fileName);
    // The kept snapshot answers only while the file's identity now equals the one recorded at its
    // read; a missing file gives no identity, so it never matches and falls through to the read
    // below.
    if (kept != kept_.end() && Identity_Of(path) == kept->second.identity)
        return kept->second.snapshot->Find(section, key);

    // Dropped before reading, so a failed read leaves nothing kept for this name.
    kept_.erase(fileName);
    std::string text;
    FileIdentity read;
    // The identity comes from the same open as the text, so it matches the parsed contents.
    if (Read_Whole_File(path, text, std::numeric_limits<std::uintmax_t>::max(), &read) != FileRead::Read)
        return std::nullopt;
    auto snapshot = std::make_unique<IniSnapshot>(std::move(text));
    std::optional<std::string> value = snapshot->Find(section, key);
    kept_[fileName] = Kept{read, std::move(snapshot)};
    return value;
}

bool FolderIniComponent::Set_Value(const std::string& fileName, const std::string& section, const std::string& key,
                                   const std::string& value) {
    return Set_Values(fileName, section, {{key, value}});
}

bool FolderIniComponent::Set_Values(const std::string& fileName, const std::string& section,
                                    const KeyValues& values) {
    if (!IsBareName(fileName)) return false;
    // Erased even if the store then fails, so the next look-up reads the file.
    kept_.erase(fileName);  // the next look-up reads what is stored now
    // All pairs are applied to one text; if any SetIniValue refuses, the edit returns nothing and
    // Store_File writes nothing, so a refused second pair leaves the first unstored too.
    return Store_File(folder_ / fileName, [&](const std::string* present) -> std::optional<std::string> {
        std::string updated = present ? *present : std::string();
        for (const auto& [key, value] : values) {
            std::optional<std::string> next = SetIniValue(updated, section, key, value);
            if (!next) return std::nullopt;
            updated = std::move(*next);
        }
        return updated;
    });
}

void FolderIniComponent::Remove_Stale_Temporary_Files(const std::string& fileName) {
    if (!IsBareName(fileName)) return;
    kestrane::Remove_Stale_Temporary_Files(folder_, fileName);
}

bool FolderIniComponent::Has_File(const std::string& fileName) const {
    std::error_code error;
    // symlink_status does not follow links, so a dangling link counts as present; an error counts
    // as absent.
    return IsBareName(fileName) && std::filesystem::symlink_status(folder_ / fileName, error).type() !=
                                       std::filesystem::file_type::not_found &&
           !error;
}

bool FolderIniComponent::Is_Read_Only(const std::string& fileName) const {
    return IsBareName(fileName) && Is_Marked_Read_Only(folder_ / fileName);
}

std::optional<std::string> FolderIniComponent::Read_Text(const std::string& fileName) const {
    std::string text;
    if (!IsBareName(fileName) || Read_Whole_File((folder_ / fileName).string(), text) != FileRead::Read)
        return std::nullopt;
    return text;
}

bool FolderIniComponent::Store_Text(const std::string& fileName, const std::string& text) {
    if (!IsBareName(fileName)) return false;
    kept_.erase(fileName);
    // The present text is ignored; Store_File still skips the write when the text is already
    // stored.
    return Store_File(folder_ / fileName, [&text](const std::string*) { return std::optional<std::string>(text); });
}

}  // namespace kestrane
