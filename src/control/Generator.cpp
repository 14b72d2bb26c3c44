// SPDX-License-Identifier: GPL-3.0-or-later
#include "control/Generator.h"

#include <algorithm>
#include <cmath>

#include "common/NumberText.h"
#include "control/SweepRunner.h"
#include "control/Tuner.h"

namespace kestrane {

using generator::Offsets;
using generator::Preset;

namespace {

std::string SlotText(int slot) {
    return "preset " + PlainText(slot);
}

}  // namespace

// The core is set up from the settings before any client runs. Whatever the tuner or runner is
// given here is also what the settings keep, so the settings file and the instrument agree from
// the start.
Generator::Generator(Tuner& tuner, SweepRunner& runner, generator::GeneratorSettings& settings)
    : tuner_(tuner), runner_(runner), settings_(settings) {
    // Settings read from the file have been checked there; a value that the core would
    // not take still falls back to its default here.
    if (generator::Check_Offsets(settings_.offsets)) settings_.offsets = Offsets{};
    // Offsets that Check_Offsets gives a reason against were replaced by the default Offsets
    // above, so the tuner only ever gets offsets that pass that check.
    tuner_.Set_Offsets(settings_.offsets, false);
    // A step the tuner refuses is replaced by the default, which is then set a second time, so the
    // tuner holds the value the settings keep.
    if (!tuner_.Set_Channel_Step_Hz(settings_.channel_step_hz))
        settings_.channel_step_hz = generator::GeneratorSettings::kDefaultChannelStep_hz;
    tuner_.Set_Channel_Step_Hz(settings_.channel_step_hz);
    runner_.Set_Lock_Check(settings_.lock_check);
}

void Generator::Hold_Limits() {
    tuner_.Set_Offsets(settings_.offsets);
}

// Ids count up from 0 and are never handed out again. Unwatch with an id that is no longer
// watching removes nothing.
int Generator::Watch(std::function<void(unsigned parts)> watcher) {
    watchers_.push_back({nextWatcher_, std::move(watcher)});
    return nextWatcher_++;
}

void Generator::Unwatch(int id) {
    std::erase_if(watchers_, [id](const Watcher& w) { return w.id == id; });
}

// The settings observer is told before the watchers. Both are told after the change has been
// stored, so they read the new settings.
void Generator::Changed(unsigned parts) {
    if (changed_) changed_();
    // By id, since a watcher may stop watching (itself or another) while it is told.
    std::vector<int> ids;
    // The ids are taken before anyone is told, so a watcher added while others are told hears only
    // from the next change on.
    for (const Watcher& w : watchers_) ids.push_back(w.id);
    for (const int id : ids) {
        const auto w = std::find_if(watchers_.begin(), watchers_.end(), [id](const Watcher& x) { return x.id == id; });
        if (w == watchers_.end()) continue;
        const std::function<void(unsigned)> told = w->told;  // the watcher may be gone once told
        told(parts);
    }
}

std::optional<std::string> Generator::Set_Offsets(const Offsets& offsets) {
    // Nothing is stored or sent when the check gives a reason.
    if (auto why = generator::Check_Offsets(offsets)) return why;
    settings_.offsets = offsets;
    tuner_.Set_Offsets(offsets);
    Changed(kOffsets);
    return std::nullopt;
}

std::optional<std::string> Generator::Set_Channel_Step_Hz(std::int64_t step_hz) {
    // The tuner both checks and takes the step. On refusal the settings keep their old step and no
    // one is told.
    if (!tuner_.Set_Channel_Step_Hz(step_hz)) return std::string("the channel step must lie within 1 Hz to 249 MHz");
    settings_.channel_step_hz = step_hz;
    Changed(kChannelStep);
    return std::nullopt;
}

void Generator::Set_Snap_To_Step(bool on) {
    settings_.snap_to_step = on;
    Changed(kSnapToStep);
}

void Generator::Set_Lock_Check(bool on) {
    settings_.lock_check = on;
    runner_.Set_Lock_Check(on);
    Changed(kLockCheck);
}

void Generator::Set_Sweep(const generator::SweepSettings& sweep) {
    settings_.sweep = sweep;
    Changed(kSweep);
}

std::optional<std::string> Generator::Set_List(std::vector<generator::ListRow> rows) {
    // Each row is checked against the offsets in force. The first bad row ends the check, and the
    // stored list stays as it was. Rows are counted from 1 in the reason, so rows[6] is "row 7".
    if (rows.size() > static_cast<std::size_t>(generator::kMaxListRows)) return std::string("a list has at most 10,000 rows");
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (auto why = generator::Check_List_Row(rows[i], settings_.offsets))
            return "row " + PlainText(static_cast<long long>(i + 1)) + ": " + *why;
    settings_.list = std::move(rows);
    Changed(kList);
    return std::nullopt;
}

double Generator::Snapped_Hz(double frequency_hz) const {
    // With a step of 12,500 Hz, 100,006,300 Hz gives 8000.504 steps, which rounds to 8001 and
    // comes back as 100,012,500 Hz. NaN and infinities come back as given.
    if (!settings_.snap_to_step || !std::isfinite(frequency_hz)) return frequency_hz;
    const auto step = static_cast<double>(tuner_.Channel_Step_Hz());
    return std::round(frequency_hz / step) * step;
}

std::optional<std::string> Generator::Start_Sweep() {
    return runner_.Start_Steps(settings_.sweep, settings_.offsets);
}

std::optional<std::string> Generator::Start_List() {
    return runner_.Start_List(settings_.list, settings_.sweep.continuous, settings_.offsets);
}

std::optional<std::string> Generator::Save_Preset(int slot, const std::string& name) {
    Preset preset;
    preset.name = name;
    preset.frequency_hz = tuner_.Generator_Frequency_Hz();
    // A level the tenths cannot be made from is kept as 0.
    preset.level_tenths = generator::Tenths_From_Db(tuner_.Generator_Level_Dbm()).value_or(0);
    preset.spur_avoidance = tuner_.Spur_Avoidance();
    preset.offsets = settings_.offsets;
    preset.sweep = settings_.sweep;
    // The slot is checked only after the preset has been put together. A refusal here or from Save
    // leaves the store and every watcher untouched.
    if (slot < 0 || slot >= generator::kMaxPresets) return SlotText(slot) + " does not exist (0 to 99)";
    if (!settings_.presets.Save(slot, std::move(preset)))
        return std::string("a preset needs a name of 1 to 64 characters without control characters");
    Changed(kPresets);
    return std::nullopt;
}

std::optional<std::string> Generator::Recall_Preset(int slot) {
    const Preset* found = settings_.presets.Slot(slot);
    if (!found) return SlotText(slot) + " is empty";
    // The recall works from a copy of the stored preset, not from the store itself.
    const Preset preset = *found;
    Offsets offsets = preset.offsets;
    // The limit in force and the preset's own limit are combined by Stricter_Limit, so a recall
    // never loosens the limit.
    offsets.level_limit_tenths = generator::Stricter_Limit(settings_.offsets.level_limit_tenths, preset.offsets.level_limit_tenths);
    if (auto why = generator::Check_Offsets(offsets)) return SlotText(slot) + ": " + *why;
    // The preset's level is checked as it would be shown through the combined offsets. A level
    // above the limit ends the recall here, before any setting or the tuner has changed.
    const int shownLevel = generator::Shown_Level_Tenths(offsets, preset.level_tenths);
    if (offsets.level_limit_tenths && shownLevel > *offsets.level_limit_tenths)
        return SlotText(slot) + ": its level, " + FormatNumber(generator::Db_From_Tenths(shownLevel), "0.0", '.') +
               " dBm, lies above the level limit of " +
               FormatNumber(generator::Db_From_Tenths(*offsets.level_limit_tenths), "0.0", '.') + " dBm";
    settings_.offsets = offsets;
    settings_.sweep = preset.sweep;
    // The preset's values are checked against the limit: the offsets alone bring
    // nothing down. The level goes first when it goes down, last when it goes up.
    tuner_.Set_Offsets(offsets, false);
    tuner_.Set_Spur_Avoidance(preset.spur_avoidance);
    const float level = static_cast<float>(generator::Db_From_Tenths(preset.level_tenths));
    // Lowering the level before a frequency change, and raising it after one, means the new
    // frequency first comes out at the lower of the two levels. An equal level counts as going up.
    const bool levelFirst = level < tuner_.Generator_Level_Dbm();
    if (levelFirst) tuner_.Apply_Generator_Level(level);
    tuner_.Apply_Generator_Frequency(preset.frequency_hz);
    if (!levelFirst) tuner_.Apply_Generator_Level(level);
    // Frequency, level and spur avoidance are the tuner's, not these settings, so only the offsets
    // and the sweep are named as changed.
    Changed(kOffsets | kSweep);
    return std::nullopt;
}

std::optional<std::string> Generator::Rename_Preset(int slot, const std::string& name) {
    // The slot is checked first so that an empty slot gets its own reason rather than the one
    // about names.
    if (!settings_.presets.Slot(slot)) return SlotText(slot) + " is empty";
    if (!settings_.presets.Rename(slot, name))
        return std::string("a preset needs a name of 1 to 64 characters without control characters");
    Changed(kPresets);
    return std::nullopt;
}

std::optional<std::string> Generator::Remove_Preset(int slot) {
    if (!settings_.presets.Remove(slot)) return SlotText(slot) + " is empty";
    Changed(kPresets);
    return std::nullopt;
}

std::optional<std::string> Generator::Add_Presets(const std::vector<Preset>& presets) {
    // All imports go into a copy of the store, which replaces the real one only when every preset
    // has found a free slot and been saved. Otherwise nothing is added.
    generator::PresetStore store = settings_.presets;
    for (const Preset& preset : presets) {
        const int slot = store.Free_Slot();
        if (slot < 0) return std::string("there is room for 100 presets");
        if (!store.Save(slot, preset)) return "the preset \"" + preset.name + "\" has no usable name";
    }
    settings_.presets = std::move(store);
    Changed(kPresets);
    return std::nullopt;
}

}  // namespace kestrane
