// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/FolderIniComponent.h"

#include <limits>

#include <sys/stat.h>

#include "settings/AtomicFile.h"
#include "settings/IniText.h"

namespace kestrane {

namespace {

bool IsBareName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

}  // namespace

FolderIniComponent::FolderIniComponent(std::filesystem::path folder) : folder_(std::move(folder)) {
    if (folder_.empty()) folder_ = ".";
}

FolderIniComponent::~FolderIniComponent() = default;

std::optional<std::string> FolderIniComponent::Get_Value(const std::string& fileName, const std::string& section,
                                                         const std::string& key) {
    if (!IsBareName(fileName)) return std::nullopt;
    const std::string path = (folder_ / fileName).string();
    auto identityOf = [](const struct stat& info) {
        return Identity{info.st_dev, info.st_ino, info.st_size,
                        info.st_mtim.tv_sec * 1'000'000'000LL + info.st_mtim.tv_nsec,
                        info.st_ctim.tv_sec * 1'000'000'000LL + info.st_ctim.tv_nsec};
    };
    struct stat now {};
    auto kept = kept_.find(fileName);
    if (kept != kept_.end() && ::stat(path.c_str(), &now) == 0 && identityOf(now) == kept->second.identity)
        return kept->second.snapshot->Find(section, key);

    kept_.erase(fileName);
    std::string text;
    struct stat read {};
    if (Read_Whole_File(path, text, std::numeric_limits<std::uintmax_t>::max(), &read) != FileRead::Read)
        return std::nullopt;
    auto snapshot = std::make_unique<IniSnapshot>(std::move(text));
    std::optional<std::string> value = snapshot->Find(section, key);
    kept_[fileName] = Kept{identityOf(read), std::move(snapshot)};
    return value;
}

bool FolderIniComponent::Set_Value(const std::string& fileName, const std::string& section, const std::string& key,
                                   const std::string& value) {
    return Set_Values(fileName, section, {{key, value}});
}

bool FolderIniComponent::Set_Values(const std::string& fileName, const std::string& section,
                                    const KeyValues& values) {
    if (!IsBareName(fileName)) return false;
    kept_.erase(fileName);  // the next look-up reads what is stored now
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

}  // namespace kestrane
