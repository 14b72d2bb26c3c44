// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The program's own settings file, kestrane.json, beside Kestrane.ini: offsets and the
// level limit, the channel step, the sweep settings, the list and the presets. The
// instrument's Kestrane.ini is never touched here.
//
// Loading: a missing file gives the defaults. A file that is not JSON, or holds a value
// of the wrong kind or out of its range, is malformed: it is moved aside as
// "kestrane.json.bad-<YYYY-MM-DD>" (".2", ".3", ... when that name is taken), so that
// nothing in it is lost, the defaults are used, and the problem comes back once as a
// text that names the file, the line and the reason. Members that are missing take
// their defaults; members this version does not know are ignored.
//
// Storing: the whole file in one atomic replacement with the permission and link rules
// of Store_File (settings/AtomicFile.h). Presets are exported and imported as files of
// the same form that hold only presets.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "generator/GeneratorSettings.h"

namespace kestrane {

class ProgramSettingsFile {
public:
    static constexpr const char* kFileName = "kestrane.json";
    static constexpr std::uintmax_t kMaxFileBytes = 16u << 20;

    explicit ProgramSettingsFile(std::filesystem::path folder);

    const std::filesystem::path& Path() const { return path_; }

    struct Loaded {
        generator::GeneratorSettings settings;
        // For the user, when the file was malformed: what, where, and where it went.
        std::optional<std::string> problem;
        // False when a file is still there that could not be read or set aside: storing
        // would replace it, so this run must not store.
        bool storable = true;
    };
    // `today` names the day for a malformed file's new name ("2026-12-13").
    Loaded Load(const std::string& today);
    bool Store(const generator::GeneratorSettings& settings);
    // Removes what stores killed in the middle left behind.
    void Remove_Stale_Temporary_Files();

    // The settings as the file's text, and back; a fault names its line.
    static std::string To_Json(const generator::GeneratorSettings& settings);
    static std::optional<generator::GeneratorSettings> From_Json(std::string_view text, int& line, std::string& why);

    // Presets with their names, for a file of their own.
    static std::string Presets_To_Json(const std::vector<generator::Preset>& presets);
    static std::optional<std::vector<generator::Preset>> Presets_From_Json(std::string_view text, int& line,
                                                                           std::string& why);

private:
    std::filesystem::path folder_;
    std::filesystem::path path_;
};

// Today's local date as "YYYY-MM-DD".
std::string Local_Date_Text();

}  // namespace kestrane
