// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the main window offers of the generator beside the specified controls, each
// added where nothing specified moves: in the Mode menu, after its items, "Sweep..."
// (Ctrl+Shift+S, the non-modal Sweep window), "Offsets and Limit...", "Channel Step...",
// "Channel Step Up" (Ctrl+Up), "Channel Step Down" (Ctrl+Down) and "Snap to Step"; a
// Presets menu after About, whose first nine presets are recalled with Ctrl+1..Ctrl+9;
// and the level's tooltip, which gives the level in dBuV and volts as well, and which
// assistive tools read as the level digits' description.
//
// Every change goes through the control core's queue, as a change by hand does, and
// nothing is made while a remote client holds the controls. Recalling a preset is the
// generator's recall, through the core.
//
// Object names: "mnuSweep", "mnuOffsets", "mnuChannelStep", "mnuStepUp", "mnuStepDown",
// "mnuSnapToStep", "mnuPresets", "mnuPresetSave", "mnuPreset(<slot>)", "mnuPresetRename",
// "mnuPresetDelete", "mnuPresetExport", "mnuPresetImport", "actRecall(1)" .. "(9)".
#include <QObject>
#include <QString>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class QAction;
class QMenu;

namespace kestrane {

class Generator;
class SweepRunner;
class Tuner;
class UserDialogs;
class frmMain;
class frmOffsets;
class frmSweep;

class GeneratorMenus : public QObject {
    Q_OBJECT
public:
    static constexpr int kShortcutPresets = 9;

    // Adds the menus and keys to `main` and creates the Sweep window (hidden) and the
    // Offsets and Limit dialog over it. The Sweep window hears the runner.
    GeneratorMenus(frmMain& main, Tuner& tuner, Generator& generator, SweepRunner& runner, UserDialogs& dialogs);
    ~GeneratorMenus() override;

    frmSweep& Sweep_Window() const { return *sweep_; }
    frmOffsets& Offsets_Dialog() const { return *offsets_; }

    // Each of these is what a menu item does once its question is answered; a refusal is
    // shown in a box and changes nothing.
    void Open_Sweep_Window();
    bool Set_Channel_Step(const QString& text);
    bool Save_Preset(const QString& name);
    // The preset in the menu's place (0 for the first, as Ctrl+1).
    void Recall_Preset_At(int place);
    void Recall_Preset(int slot);
    bool Rename_Preset(int slot, const QString& name);
    bool Delete_Preset(int slot);
    bool Export_Presets(const QString& path);
    bool Import_Presets(const QString& path);

    // The level's tooltip: the control's own tip, then the level at the device in dBm,
    // dBuV and volts.
    QString Level_Tooltip(const QString& ownTip) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Build_Mode_Items(QMenu& mode);
    void Build_Presets_Menu();
    void Fill_Presets_Menu();
    // The filled slots in menu order.
    std::vector<int> Preset_Slots() const;
    QString Preset_Caption(int slot) const;
    // Runs `change` through the core's queue as a change by hand; not while locked.
    // `heldRepeat` marks the repeat of a held key.
    void Run_Change(std::function<void()> change, bool heldRepeat = false);
    // Whether the channel step's key that triggers its item now is the repeat of a held
    // key; the key's repeat is known only from the key event the window saw before.
    bool Take_Step_Key_Repeat() { return std::exchange(stepKeyRepeat_, false); }
    bool Refuse(const std::optional<std::string>& why, const char* title);
    // Asks for one of the presets; -1 when none was chosen.
    int Choose_Preset(const QString& title);

    frmMain& main_;
    Tuner& tuner_;
    Generator& generator_;
    SweepRunner& runner_;
    UserDialogs& dialogs_;
    frmSweep* sweep_ = nullptr;
    frmOffsets* offsets_ = nullptr;
    QMenu* mnuPresets_ = nullptr;
    QAction* mnuSnapToStep_ = nullptr;
    QAction* presetsEnd_ = nullptr;  // the separator after the list of presets
    QAction* mnuStepUp_ = nullptr;
    QAction* mnuStepDown_ = nullptr;
    bool stepKeyRepeat_ = false;  // the channel step's key about to trigger is a repeat
};

}  // namespace kestrane
