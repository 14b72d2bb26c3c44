// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Everything the program keeps of its own beside the instrument's settings file: the
// offsets and the level limit, the channel step, the step and list sweep settings, and
// the presets. Presets live in numbered slots: the first ten are the slots of *SAV and
// *RCL 0..9, and the menu lists every filled slot in slot order. Plain data with the
// checks that keep it sound; nothing here reads or writes a file.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "generator/ListTable.h"
#include "generator/Offsets.h"
#include "generator/SweepPlan.h"

namespace kestrane::generator {

inline constexpr int kMaxPresets = 100;
inline constexpr int kRemotePresetSlots = 10;
inline constexpr std::size_t kMaxPresetNameBytes = 64;

struct Preset {
    std::string name;
    // The generator's own values, as on the line.
    std::int32_t frequency_hz = 2'000'000;
    int level_tenths = 0;
    bool spur_avoidance = true;
    Offsets offsets;
    SweepSettings sweep;
    bool operator==(const Preset&) const = default;
};

// A preset name as typed, blanks around it removed; nothing when it is empty, longer
// than 64 bytes or holds a control character.
std::optional<std::string> Clean_Preset_Name(std::string_view name);

class PresetStore {
public:
    int Slots() const { return static_cast<int>(slots_.size()); }
    const Preset* Slot(int slot) const;
    // Puts the preset into the slot (0..99), adding empty slots before it when needed.
    bool Save(int slot, Preset preset);
    // The lowest empty slot, or the next one at the end; -1 when all 100 are used.
    int Free_Slot() const;
    bool Rename(int slot, const std::string& name);
    // Empties the slot; the others keep their numbers.
    bool Remove(int slot);
    bool operator==(const PresetStore&) const = default;

private:
    std::vector<std::optional<Preset>> slots_;
};

struct GeneratorSettings {
    static constexpr std::int64_t kDefaultChannelStep_hz = 1'000'000;

    Offsets offsets;
    std::int64_t channel_step_hz = kDefaultChannelStep_hz;  // FREQ:STEP, Ctrl+Up/Down
    bool snap_to_step = false;                              // typed frequencies round to the step
    bool lock_check = false;                                // a status exchange after each point
    SweepSettings sweep;
    std::vector<ListRow> list;
    PresetStore presets;
    bool operator==(const GeneratorSettings&) const = default;
};

// The limit a preset recall leaves: never looser than the one in force.
std::optional<int> Stricter_Limit(std::optional<int> now, std::optional<int> preset);

}  // namespace kestrane::generator
