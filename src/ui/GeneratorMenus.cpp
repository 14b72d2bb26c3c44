// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/GeneratorMenus.h"

#include <QAction>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHelpEvent>
#include <QInputDialog>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QSaveFile>
#include <QTimer>
#include <QToolTip>

#include <filesystem>
#include <limits>

#include "common/NumberText.h"
#include "common/UserDialogs.h"
#include "control/Generator.h"
#include "control/SweepRunner.h"
#include "control/Tuner.h"
#include "instrument/TypedValue.h"
#include "settings/ProgramSettingsFile.h"
#include "ui/Accessibility.h"
#include "ui/GeneratorText.h"
#include "ui/Placement.h"
#include "ui/frmMain.h"
#include "ui/frmOffsets.h"
#include "ui/frmSweep.h"

namespace kestrane {

namespace {

// The object name lets other code find the item with findChild; the item is returned so the caller
// can add a shortcut, checkability or a connection.
QAction* MakeItem(QMenu& menu, const char* name, const QString& text) {
    QAction* item = menu.addAction(text);
    item->setObjectName(QLatin1String(name));
    return item;
}

}  // namespace

GeneratorMenus::GeneratorMenus(frmMain& main, Tuner& tuner, Generator& generator, SweepRunner& runner,
                               UserDialogs& dialogs)
    : QObject(&main), main_(main), tuner_(tuner), generator_(generator), runner_(runner), dialogs_(dialogs) {
    setObjectName(QStringLiteral("generatorMenus"));
    // The Sweep window is built once and reused; each time it is opened, it is raised rather than
    // rebuilt.
    sweep_ = new frmSweep(runner_, tuner_, generator_, dialogs_, &main_);
    sweep_->Set_Mark([this](const QString& mark) { main_.Show_Sweep(mark); });
    // The runner reports to the Sweep window; the destructor clears this again.
    runner_.Set_Listener(sweep_);
    // The first function reads the offsets in force for the dialog, the second applies what the
    // dialog accepted.
    offsets_ = new frmOffsets([this] { return tuner_.Offsets(); },
                              [this](const generator::Offsets& offsets) -> std::optional<std::string> {
                                  // Checked whole by the dialog; set through the core, which
                                  // may bring the level down to a new limit.
                                  Run_Change([this, offsets] { generator_.Set_Offsets(offsets); });
                                  // nullopt tells the dialog the offsets were taken, though the
                                  // change runs later in the queue and is dropped silently under
                                  // local lockout.
                                  return std::nullopt;
                              },
                              &main_);
    // The main window asks the generator to snap a typed frequency.
    main_.Set_Frequency_Snap([this](double hz) { return generator_.Snapped_Hz(hz); });

    // The Mode items are added only if the window has a menu of that name.
    if (auto* mode = main_.findChild<QMenu*>(QStringLiteral("mnuMode"))) Build_Mode_Items(*mode);
    Build_Presets_Menu();

    // The level's tooltip in the other units, over the level and each of its digits. The
    // digits give the same words to assistive tools as their description, made when asked
    // for: the level changes on every step of a held key and every point of a sweep. (The
    // level display's own description, told as it changes, carries the units already.)
    if (QWidget* level = main_.findChild<QWidget*>(QStringLiteral("lblManualLevelDisplay"))) level->installEventFilter(this);
    // Each level digit is looked up by its indexed object name; one that is not found simply gets
    // no tooltip or description.
    for (int i = 0; i < frmMain::kLevelDigits; ++i)
        if (QWidget* digit = main_.findChild<QWidget*>(IndexedName("digLevel", i))) {
            digit->installEventFilter(this);
            // The tooltip is read at the moment the description is asked for, so the text follows
            // later tooltip changes.
            Describe_On_Request(digit, [this, digit] { return Level_Tooltip(digit->toolTip()); });
        }
    // The window sees the channel step's key before the key triggers its item.
    main_.installEventFilter(this);
}

GeneratorMenus::~GeneratorMenus() {
    // After this, the runner no longer has the Sweep window as its listener.
    runner_.Set_Listener(nullptr);
}

void GeneratorMenus::Build_Mode_Items(QMenu& mode) {
    mode.addSeparator();
    QAction* sweep = MakeItem(mode, "mnuSweep", QStringLiteral("S&weep..."));
    sweep->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S));
    connect(sweep, &QAction::triggered, this, [this] { Open_Sweep_Window(); });
    QAction* offsets = MakeItem(mode, "mnuOffsets", QStringLiteral("&Offsets and Limit..."));
    connect(offsets, &QAction::triggered, this, [this] {
        // Under local lockout the dialog does not open; Load() refreshes it from the tuner's
        // current offsets before it is shown modally.
        if (tuner_.Local_Lockout()) return;
        offsets_->Load();
        offsets_->exec();
    });

    mode.addSeparator();
    QAction* step = MakeItem(mode, "mnuChannelStep", QStringLiteral("C&hannel Step..."));
    connect(step, &QAction::triggered, this, [this] {
        bool ok = false;
        // The box starts with the step in force; Cancel leaves `ok` false and the step unchanged.
        const QString text = QInputDialog::getText(
            &main_, QStringLiteral("Channel Step"), QStringLiteral("Step of Ctrl+Up and Ctrl+Down (e.g. 12.5k, 25 kHz, 1M):"),
            QLineEdit::Normal, Frequency_Text(tuner_.Channel_Step_Hz()), &ok);
        if (ok) Set_Channel_Step(text);
    });
    // The step items are kept so eventFilter can compare a pressed key with their shortcuts.
    QAction* up = mnuStepUp_ = MakeItem(mode, "mnuStepUp", QStringLiteral("Channel Step &Up"));
    up->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Up));
    connect(up, &QAction::triggered, this,
            [this] { Run_Change([this] { tuner_.Step_Channel(+1); }, Take_Step_Key_Repeat()); });
    QAction* down = mnuStepDown_ = MakeItem(mode, "mnuStepDown", QStringLiteral("Channel Step &Down"));
    down->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Down));
    connect(down, &QAction::triggered, this,
            [this] { Run_Change([this] { tuner_.Step_Channel(-1); }, Take_Step_Key_Repeat()); });
    mnuSnapToStep_ = MakeItem(mode, "mnuSnapToStep", QStringLiteral("S&nap Typed Frequencies to Step"));
    mnuSnapToStep_->setCheckable(true);
    mnuSnapToStep_->setChecked(generator_.Settings().snap_to_step);
    // triggered carries the new checked state, which goes straight to the generator's setting.
    connect(mnuSnapToStep_, &QAction::triggered, this, [this](bool on) { generator_.Set_Snap_To_Step(on); });
    Announce_Toggles(mnuSnapToStep_);
    // The step in force, told as the items' description.
    connect(&mode, &QMenu::aboutToShow, this, [this, step, up, down] {
        const QString now = QStringLiteral("now ") + Frequency_Text(tuner_.Channel_Step_Hz());
        for (QAction* item : {step, up, down}) item->setStatusTip(now);
        mnuSnapToStep_->setChecked(generator_.Settings().snap_to_step);
    });
}

void GeneratorMenus::Build_Presets_Menu() {
    // The Presets menu is appended after the menu bar's existing menus.
    mnuPresets_ = main_.menuBar()->addMenu(QStringLiteral("&Presets"));
    mnuPresets_->setObjectName(QStringLiteral("mnuPresets"));
    // Rebuilt on every opening, so the list always matches the store's current slots.
    connect(mnuPresets_, &QMenu::aboutToShow, this, [this] { Fill_Presets_Menu(); });
    Fill_Presets_Menu();
    // Ctrl+1..Ctrl+9 recall the first nine presets of the menu, whether it is open or not.
    for (int place = 0; place < kShortcutPresets; ++place) {
        auto* recall = new QAction(&main_);
        recall->setObjectName(IndexedName("actRecall", place + 1));
        // Key_1..Key_9 are consecutive, so place 0 gives Ctrl+1 and place 8 gives Ctrl+9.
        recall->setShortcut(QKeySequence(Qt::CTRL | static_cast<Qt::Key>(Qt::Key_1 + place)));
        // `place` is the position among filled slots, not a slot number: with slots 3 and 7
        // filled, Ctrl+2 recalls slot 7.
        connect(recall, &QAction::triggered, this, [this, place] { Recall_Preset_At(place); });
        main_.addAction(recall);
    }
}

std::vector<int> GeneratorMenus::Preset_Slots() const {
    // Slots are scanned upward, so the list comes out in ascending slot order.
    std::vector<int> filled;
    const generator::PresetStore& store = generator_.Settings().presets;
    for (int slot = 0; slot < store.Slots(); ++slot)
        if (store.Slot(slot)) filled.push_back(slot);
    return filled;
}

QString GeneratorMenus::Preset_Caption(int slot) const {
    const generator::Preset* preset = generator_.Settings().presets.Slot(slot);
    // An empty slot gives an empty name.
    QString name = preset ? QString::fromStdString(preset->name) : QString();
    // An ampersand in a name is a letter, not an access key.
    name.replace(QLatin1Char('&'), QStringLiteral("&&"));
    // A preset "A&B" in slot 4 shows as "A&&B (slot 4)", which the menu draws as "A&B (slot 4)".
    return QStringLiteral("%1 (slot %2)").arg(name).arg(slot);
}

void GeneratorMenus::Fill_Presets_Menu() {
    // The menu is emptied and built again, so no item from an earlier build is left behind.
    mnuPresets_->clear();
    QAction* save = MakeItem(*mnuPresets_, "mnuPresetSave", QStringLiteral("&Save Current Settings As..."));
    connect(save, &QAction::triggered, this, [this] {
        bool ok = false;
        // The free slot here only labels the prompt; Save_Preset looks it up again when it saves.
        const int slot = generator_.Settings().presets.Free_Slot();
        const QString name = QInputDialog::getText(&main_, QStringLiteral("Save Preset"),
                                                   QStringLiteral("Name of the preset (slot %1):").arg(slot),
                                                   QLineEdit::Normal, QStringLiteral("Preset %1").arg(slot), &ok);
        if (ok) Save_Preset(name);
    });
    mnuPresets_->addSeparator();
    const std::vector<int> filled = Preset_Slots();
    // With no presets, a disabled placeholder holds the list's place.
    if (filled.empty()) MakeItem(*mnuPresets_, "mnuPresetNone", QStringLiteral("(no presets saved)"))->setEnabled(false);
    for (std::size_t place = 0; place < filled.size(); ++place) {
        const int slot = filled[place];
        QString text = Preset_Caption(slot);
        // The keys are the window's own actions; the menu only names them.
        if (place < static_cast<std::size_t>(kShortcutPresets)) text += QStringLiteral("\tCtrl+%1").arg(place + 1);
        // The object name follows the slot number, while the shortcut follows the position.
        QAction* recall = MakeItem(*mnuPresets_, IndexedName("mnuPreset", slot).toLatin1().constData(), text);
        connect(recall, &QAction::triggered, this, [this, slot] { Recall_Preset(slot); });
    }
    presetsEnd_ = mnuPresets_->addSeparator();
    QAction* rename = MakeItem(*mnuPresets_, "mnuPresetRename", QStringLiteral("&Rename..."));
    QAction* remove = MakeItem(*mnuPresets_, "mnuPresetDelete", QStringLiteral("&Delete..."));
    QAction* exportItem = MakeItem(*mnuPresets_, "mnuPresetExport", QStringLiteral("E&xport..."));
    QAction* import = MakeItem(*mnuPresets_, "mnuPresetImport", QStringLiteral("&Import..."));
    // Rename, Delete and Export need a preset; Import is always enabled.
    for (QAction* item : {rename, remove, exportItem}) item->setEnabled(!filled.empty());
    connect(rename, &QAction::triggered, this, [this] {
        const int slot = Choose_Preset(QStringLiteral("Rename Preset"));
        if (slot < 0) return;
        bool ok = false;
        const QString name = QInputDialog::getText(
            &main_, QStringLiteral("Rename Preset"), QStringLiteral("New name:"), QLineEdit::Normal,
            QString::fromStdString(generator_.Settings().presets.Slot(slot)->name), &ok);
        if (ok) Rename_Preset(slot, name);
    });
    connect(remove, &QAction::triggered, this, [this] {
        const int slot = Choose_Preset(QStringLiteral("Delete Preset"));
        if (slot >= 0) Delete_Preset(slot);
    });
    connect(exportItem, &QAction::triggered, this, [this] {
        const QString path = QFileDialog::getSaveFileName(&main_, QStringLiteral("Export Presets"),
                                                          QStringLiteral("presets.json"),
                                                          QStringLiteral("Preset files (*.json);;All files (*)"));
        // An empty path means the dialog was cancelled.
        if (!path.isEmpty()) Export_Presets(path);
    });
    connect(import, &QAction::triggered, this, [this] {
        const QString path = QFileDialog::getOpenFileName(&main_, QStringLiteral("Import Presets"), QString(),
                                                          QStringLiteral("Preset files (*.json);;All files (*)"));
        if (!path.isEmpty()) Import_Presets(path);
    });
}

int GeneratorMenus::Choose_Preset(const QString& title) {
    const std::vector<int> filled = Preset_Slots();
    QStringList captions;
    // A list box shows plain text, so the doubled ampersand goes back to one. Each caption carries
    // its slot, which keeps the captions unique.
    for (const int slot : filled) captions << Preset_Caption(slot).replace(QStringLiteral("&&"), QStringLiteral("&"));
    bool ok = false;
    const QString chosen = QInputDialog::getItem(&main_, title, QStringLiteral("Preset:"), captions, 0, false, &ok);
    const qsizetype at = captions.indexOf(chosen);
    // Cancel, or a choice not found among the captions, gives -1.
    return ok && at >= 0 ? filled[static_cast<std::size_t>(at)] : -1;
}

void GeneratorMenus::Open_Sweep_Window() {
    // Settings are loaded only into a hidden window, so an open one keeps what it shows.
    if (!sweep_->isVisible()) sweep_->Load_Settings();
    sweep_->show();
    sweep_->raise();
    sweep_->activateWindow();
}

void GeneratorMenus::Run_Change(std::function<void()> change, bool heldRepeat) {
    // Under local lockout, a change by hand is dropped without a message.
    if (tuner_.Local_Lockout()) return;
    // The change is submitted as the hand's, with the held flag passed on.
    tuner_.Queue().Submit(Client::Hand, std::move(change), {}, heldRepeat);
}

bool GeneratorMenus::Refuse(const std::optional<std::string>& why, const char* title) {
    if (!why) return false;
    dialogs_.ShowMessage(*why, title, MessageIcon::Information);
    return true;
}

bool GeneratorMenus::Set_Channel_Step(const QString& text) {
    // Infinite bounds keep the parser from range-checking, so the range gets its own message
    // below.
    const TypedValue read = Parse_Typed_Frequency_Within(text.toStdString(), RegionalDecimalSeparator(),
                                                         -std::numeric_limits<double>::infinity(),
                                                         std::numeric_limits<double>::infinity());
    std::optional<std::string> why;
    if (read.outcome == TypedValue::Outcome::Refused)
        why = "The channel step was not changed: " + read.reason;
    else if (!(read.value >= 1 && read.value <= static_cast<double>(Tuner::kMaxChannelStep_hz)))
        why = std::string("The channel step was not changed: it must lie within 1 Hz to 249 MHz");
    else if (auto refused = generator_.Set_Channel_Step_Hz(static_cast<std::int64_t>(read.value)))
        why = "The channel step was not changed: " + *refused;
    // true means the step was taken; a refusal has already been shown.
    return !Refuse(why, "Channel Step");
}

bool GeneratorMenus::Save_Preset(const QString& name) {
    // The sweep settings as the Sweep window shows them go into the preset.
    sweep_->Keep_Settings();
    const int slot = generator_.Settings().presets.Free_Slot();
    // A negative slot means the store has no free slot.
    if (slot < 0) return !Refuse(std::string("There is room for 100 presets; delete one first."), "Save Preset");
    const bool saved = !Refuse(generator_.Save_Preset(slot, name.toStdString()), "Save Preset");
    // The menu is rebuilt whether or not the preset was saved.
    Fill_Presets_Menu();
    return saved;
}

void GeneratorMenus::Recall_Preset_At(int place) {
    const std::vector<int> filled = Preset_Slots();
    // A place beyond the filled slots does nothing, so Ctrl+5 with three presets is ignored.
    if (place >= 0 && place < static_cast<int>(filled.size())) Recall_Preset(filled[static_cast<std::size_t>(place)]);
}

void GeneratorMenus::Recall_Preset(int slot) {
    // Through the core's queue, as a change by hand; a refusal is shown once the change
    // has ended, outside it. An open Sweep window follows the recalled settings itself.
    Run_Change([this, slot] {
        if (std::optional<std::string> why = generator_.Recall_Preset(slot))
            QTimer::singleShot(0, this, [this, why] { Refuse(why, "Recall Preset"); });
    });
}

bool GeneratorMenus::Rename_Preset(int slot, const QString& name) {
    const bool renamed = !Refuse(generator_.Rename_Preset(slot, name.toStdString()), "Rename Preset");
    Fill_Presets_Menu();
    return renamed;
}

bool GeneratorMenus::Delete_Preset(int slot) {
    const bool removed = !Refuse(generator_.Remove_Preset(slot), "Delete Preset");
    Fill_Presets_Menu();
    return removed;
}

bool GeneratorMenus::Export_Presets(const QString& path) {
    std::vector<generator::Preset> presets;
    // Presets go out in ascending slot order.
    for (const int slot : Preset_Slots()) presets.push_back(*generator_.Settings().presets.Slot(slot));
    const std::string text = ProgramSettingsFile::Presets_To_Json(presets);
    QSaveFile file(path);
    // QSaveFile replaces the target only when commit() succeeds, so a failed export leaves any
    // existing file as it was.
    if (!file.open(QIODevice::WriteOnly) || file.write(text.data(), static_cast<qint64>(text.size())) < 0 || !file.commit())
        return !Refuse("The presets were not exported to " + QFileInfo(path).fileName().toStdString() + ": " +
                           file.errorString().toStdString(),
                       "Export Presets");
    return true;
}

bool GeneratorMenus::Import_Presets(const QString& path) {
    const std::string name = QFileInfo(path).fileName().toStdString();
    const std::string refused = "The presets were not imported from " + name + ": ";
    std::error_code error;
    // The size is checked before reading, so an oversized file is never loaded into memory.
    const std::uintmax_t size = std::filesystem::file_size(path.toStdString(), error);
    if (error) return !Refuse(refused + error.message(), "Import Presets");
    if (size > ProgramSettingsFile::kMaxFileBytes) return !Refuse(refused + "the file is too large", "Import Presets");
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return !Refuse(refused + file.errorString().toStdString(), "Import Presets");
    const QByteArray bytes = file.readAll();
    int line = 0;
    std::string why;
    const auto presets = ProgramSettingsFile::Presets_From_Json(
        std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())), line, why);
    // A parse failure names the line it reports, with its reason.
    if (!presets) return !Refuse(refused + "line " + PlainText(line) + ": " + why, "Import Presets");
    // If the generator refuses to add the presets, its reason is shown and the menu is left as it
    // was.
    if (auto full = generator_.Add_Presets(*presets)) return !Refuse(refused + *full, "Import Presets");
    Fill_Presets_Menu();
    return true;
}

QString GeneratorMenus::Level_Tooltip(const QString& ownTip) const {
    // The level is read at each call, so the tooltip follows every step.
    const float level = tuner_.Level_Dbm();
    const QString units = QString::fromStdString(FormatNumber(level, "0.0", RegionalDecimalSeparator())) +
                          QStringLiteral(" dBm = ") + Level_Units_Text(level);
    // With no own tip, only the units are shown: "-10.0 dBm = …" followed by the other units.
    return ownTip.isEmpty() ? units : ownTip + QLatin1Char('\n') + units;
}

bool GeneratorMenus::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::ToolTip:
        // The main window is watched only for keys; its tooltips are left to Qt.
        if (watched == &main_) break;
        if (auto* widget = qobject_cast<QWidget*>(watched)) {
            // The combined text replaces the widget's plain tooltip; returning true keeps Qt from
            // showing the plain one as well.
            QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(), Level_Tooltip(widget->toolTip()), widget);
            return true;
        }
        break;
    case QEvent::ShortcutOverride: {
        // Offered to the focused control and on up to the window before a shortcut is
        // looked up, with the key's repeat, which the shortcut's own event lacks. The
        // item triggered next takes it; a key that triggers nothing reaches the window as
        // a press and is forgotten.
        const auto* key = static_cast<QKeyEvent*>(event);
        // The keypad modifier is dropped, so keypad arrows with Ctrl still match the Ctrl+Up and
        // Ctrl+Down shortcuts.
        const QKeySequence pressed(QKeyCombination(key->modifiers() & ~Qt::KeypadModifier, Qt::Key(key->key())));
        // The step items exist only once a Mode menu was found and built; before that they are
        // null.
        if (mnuStepUp_ && (pressed == mnuStepUp_->shortcut() || pressed == mnuStepDown_->shortcut()))
            stepKeyRepeat_ = key->isAutoRepeat();
        break;
    }
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
        // A key press or release reaching the window means no shortcut took the key, so the noted
        // repeat is forgotten.
        if (watched == &main_) stepKeyRepeat_ = false;
        break;
    default:
        break;
    }
    // Apart from the tooltip case, every event goes on unchanged.
    return QObject::eventFilter(watched, event);
}

}  // namespace kestrane
