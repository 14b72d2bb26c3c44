// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The generator's own settings in the control core, for every client (the Sweep window,
// the Offsets and Limit dialog, the presets menu, remote control): offsets and the level
// limit, the channel step, the sweep settings and the list, the lock check and the
// presets. Each change is checked whole before anything of it is used, goes to the
// core (Tuner, SweepRunner) and is told to whoever stores the program's settings file.
// Recalling a preset goes through the core, as any change does; the limit in force is
// never loosened by a preset.
//
// Changes that send (a recall, offsets that bring the level down to a new limit, a
// sweep's start) are made at once: call them from a job of the core's queue, or where
// nothing else runs. No Qt, no files.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "generator/GeneratorSettings.h"

namespace kestrane {

class SweepRunner;
class Tuner;

class Generator {
public:
    // The settings are the composition root's; the core takes the offsets, the channel
    // step and the lock check from them now.
    Generator(Tuner& tuner, SweepRunner& runner, generator::GeneratorSettings& settings);

    const generator::GeneratorSettings& Settings() const { return settings_; }
    // The sweep runner, for its triggers, its state and its end.
    SweepRunner& Sweeps() { return runner_; }
    // Brings the level down to the limit when it lies above it, and the frequency within
    // what the window can show at the device (once the instrument has been set up at
    // start).
    void Hold_Limits();
    // Told after every change of the settings (to store the file).
    void Set_Changed_Observer(std::function<void()> changed) { changed_ = std::move(changed); }

    // The parts of the settings a change touched, as bits.
    enum Part : unsigned {
        kOffsets = 1u << 0,  // offsets and the level limit
        kChannelStep = 1u << 1,
        kSnapToStep = 1u << 2,
        kLockCheck = 1u << 3,
        kSweep = 1u << 4,
        kList = 1u << 5,
        kPresets = 1u << 6,
    };
    // Besides that observer, any number of watchers, each told after every change with
    // the parts it touched (a window that shows some of the settings). Told at once,
    // from inside the change: a watcher that would change anything defers it. A watcher
    // may stop watching while it is told.
    int Watch(std::function<void(unsigned parts)> watcher);
    void Unwatch(int id);

    // Each gives the reason and changes nothing when the value cannot be used.
    std::optional<std::string> Set_Offsets(const generator::Offsets& offsets);
    std::optional<std::string> Set_Channel_Step_Hz(std::int64_t step_hz);
    void Set_Snap_To_Step(bool on);
    void Set_Lock_Check(bool on);
    // Sweep settings are kept as given; they are checked when a sweep starts.
    void Set_Sweep(const generator::SweepSettings& sweep);
    // The list, checked row by row through the offsets in force ("row 7: ...").
    std::optional<std::string> Set_List(std::vector<generator::ListRow> rows);

    // A typed frequency at the device, rounded to the channel step when "snap to step"
    // is on (to the nearest multiple, ties away from zero).
    double Snapped_Hz(double frequency_hz) const;

    // Starts a step sweep from the sweep settings, or the list (continuous as the sweep
    // settings say); nothing is sent and the reason comes back when it cannot run.
    std::optional<std::string> Start_Sweep();
    std::optional<std::string> Start_List();

    // ---- Presets: slots 0..99, the first ten also those of *SAV and *RCL ----

    // The current frequency, level, spur avoidance, offsets, limit and sweep settings.
    std::optional<std::string> Save_Preset(int slot, const std::string& name);
    // Through the core: the offsets (with the stricter of the two limits), the spur
    // avoidance, the sweep settings, then the frequency and the level. Refused whole,
    // before anything is changed, when the preset's level lies above that limit.
    std::optional<std::string> Recall_Preset(int slot);
    std::optional<std::string> Rename_Preset(int slot, const std::string& name);
    std::optional<std::string> Remove_Preset(int slot);
    // Imported presets go into the free slots, in order; refused whole when they do not fit.
    std::optional<std::string> Add_Presets(const std::vector<generator::Preset>& presets);

private:
    void Changed(unsigned parts);

    Tuner& tuner_;
    SweepRunner& runner_;
    generator::GeneratorSettings& settings_;
    std::function<void()> changed_;
    struct Watcher {
        int id;
        std::function<void(unsigned)> told;
    };
    std::vector<Watcher> watchers_;
    int nextWatcher_ = 0;
};

}  // namespace kestrane
