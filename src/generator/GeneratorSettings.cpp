// SPDX-License-Identifier: GPL-3.0-or-later
#include "generator/GeneratorSettings.h"

#include <algorithm>

namespace kestrane::generator {

// Trims spaces and tabs from both ends, then refuses a name that is left empty, is longer than
// kMaxPresetNameBytes or holds a control character (below 0x20, or DEL); otherwise the trimmed
// copy comes back.
std::optional<std::string> Clean_Preset_Name(std::string_view name) {
    while (!name.empty() && (name.front() == ' ' || name.front() == '\t')) name.remove_prefix(1);
    while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.remove_suffix(1);
    if (name.empty() || name.size() > kMaxPresetNameBytes) return std::nullopt;
    for (const char c : name)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return std::nullopt;
    return std::string(name);
}

// Null for a slot out of range or empty; slots past the stored vector count as empty.
const Preset* PresetStore::Slot(int slot) const {
    if (slot < 0 || slot >= Slots() || !slots_[static_cast<std::size_t>(slot)]) return nullptr;
    return &*slots_[static_cast<std::size_t>(slot)];
}

bool PresetStore::Save(int slot, Preset preset) {
    if (slot < 0 || slot >= kMaxPresets) return false;
    std::optional<std::string> name = Clean_Preset_Name(preset.name);
    if (!name) return false;
    preset.name = std::move(*name);
    // The slot only has to be below kMaxPresets, so storage grows to reach it: saving to slot 3 of
    // an empty store leaves slots 0 to 2 empty.
    if (slot >= Slots()) slots_.resize(static_cast<std::size_t>(slot) + 1);
    slots_[static_cast<std::size_t>(slot)] = std::move(preset);
    return true;
}

// The first empty slot, else the one just past the end while below kMaxPresets, else -1.
int PresetStore::Free_Slot() const {
    for (int i = 0; i < Slots(); ++i)
        if (!slots_[static_cast<std::size_t>(i)]) return i;
    return Slots() < kMaxPresets ? Slots() : -1;
}

bool PresetStore::Rename(int slot, const std::string& name) {
    std::optional<std::string> clean = Clean_Preset_Name(name);
    if (!Slot(slot) || !clean) return false;
    slots_[static_cast<std::size_t>(slot)]->name = std::move(*clean);
    return true;
}

// Trailing empty slots are then dropped, so Slots() ends at the last filled one.
bool PresetStore::Remove(int slot) {
    if (!Slot(slot)) return false;
    slots_[static_cast<std::size_t>(slot)].reset();
    while (!slots_.empty() && !slots_.back()) slots_.pop_back();
    return true;
}

// A missing limit imposes nothing, so the other one wins (none and 120 give 120).
std::optional<int> Stricter_Limit(std::optional<int> now, std::optional<int> preset) {
    if (!now) return preset;
    if (!preset) return now;
    return std::min(*now, *preset);
}

}  // namespace kestrane::generator
