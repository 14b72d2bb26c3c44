// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/frmSweep.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSaveFile>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableView>
#include <QVBoxLayout>

#include <cmath>
#include <filesystem>

#include "common/NumberText.h"
#include "common/UserDialogs.h"
#include "control/Generator.h"
#include "control/Tuner.h"
#include "ui/GeneratorText.h"
#include "ui/ListRowsModel.h"

namespace kestrane {

using generator::SweepSettings;

namespace {

// Matches the item order of cboSweepWhat_ (0 frequency, 1 level, 2 both). Frequency is swept
// unless the choice is kLevel; level is swept unless it is kFrequency.
enum What { kFrequency, kLevel, kBoth };

// A box's frequency or level; the reason, after what the box holds, when it is none.
std::optional<std::int64_t> ReadFrequency(const QLineEdit& box, const QString& what, QString& reason) {
    QString why;
    const std::optional<std::int64_t> hz = Read_Frequency_Hz(box.text(), why);
    // `reason` is written only when reading fails, and then it names the box before the parser's
    // reason, as in "stop: …".
    if (!hz) reason = what + QStringLiteral(": ") + why;
    return hz;
}

std::optional<int> ReadLevel(const QLineEdit& box, const QString& what, QString& reason) {
    QString why;
    const std::optional<int> tenths = Read_Level_Tenths(box.text(), why);
    if (!tenths) reason = what + QStringLiteral(": ") + why;
    return tenths;
}

// Unlike the offsets dialog, the hint here is a tooltip only; the accessible name carries the
// box's meaning.
QLineEdit* MakeBox(const char* name, const QString& accessibleName, const QString& tip) {
    auto* box = new QLineEdit;
    box->setObjectName(QLatin1String(name));
    box->setAccessibleName(accessibleName);
    box->setToolTip(tip);
    return box;
}

// A box filled anew only when its text differs, so that an unchanged box keeps its
// cursor, selection and undo.
void Set_Text(QLineEdit& box, const QString& text) {
    if (box.text() != text) box.setText(text);
}

QComboBox* MakeChoice(const char* name, const QString& accessibleName, const QStringList& items) {
    auto* choice = new QComboBox;
    choice->setObjectName(QLatin1String(name));
    choice->setAccessibleName(accessibleName);
    choice->addItems(items);
    return choice;
}

// No button here is auto-default, so Enter in a box or a table cell presses no button; Run needs
// its click or its Alt key.
QPushButton* MakeButton(const char* name, const QString& text, const QString& description) {
    auto* button = new QPushButton(text);
    button->setObjectName(QLatin1String(name));
    button->setAccessibleDescription(description);
    button->setAutoDefault(false);
    return button;
}

}  // namespace

// The tabs are built before the signal connections below, because those connections take the
// controls' pointers. Load_Settings runs after the connections, under the loading_ guard, and the
// generator watch is registered last.
frmSweep::frmSweep(SweepRunner& runner, Tuner& tuner, Generator& generator, UserDialogs& dialogs, QWidget* parent)
    : QDialog(parent), runner_(runner), tuner_(tuner), generator_(generator), dialogs_(dialogs) {
    setObjectName(QStringLiteral("frmSweep"));
    setWindowTitle(QStringLiteral("Sweep"));
    // Not modal, so the main window stays usable while a sweep runs. Each progress call also
    // re-enables Stop.
    setModal(false);
    setAccessibleDescription(QStringLiteral("Values at the device under test. Escape closes the window; a sweep goes on."));

    auto* layout = new QVBoxLayout(this);
    tabSweep_ = new QTabWidget;
    tabSweep_->setObjectName(QStringLiteral("tabSweep"));
    auto* stepTab = new QWidget;
    stepTab->setObjectName(QStringLiteral("tabStep"));
    auto* listTab = new QWidget;
    listTab->setObjectName(QStringLiteral("tabList"));
    Build_Step_Tab(stepTab);
    Build_List_Tab(listTab);
    tabSweep_->addTab(stepTab, QStringLiteral("S&tep Sweep"));
    tabSweep_->addTab(listTab, QStringLiteral("&List Sweep"));
    layout->addWidget(tabSweep_);

    chkContinuous_ = new QCheckBox(QStringLiteral("&Continuous (repeat until stopped)"));
    chkContinuous_->setObjectName(QStringLiteral("chkContinuous"));
    chkLockCheck_ = new QCheckBox(QStringLiteral("Chec&k the PLL lock and levelling after each point"));
    chkLockCheck_->setObjectName(QStringLiteral("chkLockCheck"));
    chkLockCheck_->setToolTip(QStringLiteral("One status exchange more per point; the points that fail are listed at the end"));
    chkLockCheck_->setAccessibleDescription(chkLockCheck_->toolTip());
    layout->addWidget(chkContinuous_);
    layout->addWidget(chkLockCheck_);

    lblEstimate_ = new QLabel;
    lblEstimate_->setObjectName(QStringLiteral("lblEstimate"));
    lblEstimate_->setWordWrap(true);
    lblShortestDwell_ = new QLabel;
    lblShortestDwell_->setObjectName(QStringLiteral("lblShortestDwell"));
    // Hidden until an estimate reports a raised dwell.
    lblShortestDwell_->setVisible(false);
    layout->addWidget(lblEstimate_);
    layout->addWidget(lblShortestDwell_);

    // Shown while settings edited here were changed elsewhere too; below the settings,
    // so that the box being typed in stays where it is.
    fraChangedElsewhere_ = new QWidget;
    fraChangedElsewhere_->setObjectName(QStringLiteral("fraChangedElsewhere"));
    auto* elsewhere = new QHBoxLayout(fraChangedElsewhere_);
    elsewhere->setContentsMargins(0, 0, 0, 0);
    lblChangedElsewhere_ = new QLabel;
    lblChangedElsewhere_->setObjectName(QStringLiteral("lblChangedElsewhere"));
    lblChangedElsewhere_->setWordWrap(true);
    auto* loadChanged = MakeButton("cmdLoadChanged", QStringLiteral("Load the Chan&ged Values"),
                                   QStringLiteral("Replaces your edits with the settings in force"));
    elsewhere->addWidget(lblChangedElsewhere_, 1);
    elsewhere->addWidget(loadChanged);
    fraChangedElsewhere_->setVisible(false);
    layout->addWidget(fraChangedElsewhere_);
    // Loads only the parts flagged as changed elsewhere, dropping the edits in those parts; edits
    // in the other parts stay.
    connect(loadChanged, &QPushButton::clicked, this, [this] { Load_Parts(elsewhere_); });

    prgSweep_ = new QProgressBar;
    prgSweep_->setObjectName(QStringLiteral("prgSweep"));
    prgSweep_->setAccessibleName(QStringLiteral("Sweep progress"));
    // Range 0..1 with value 0 and no text shows an empty bar until Sweep_Progress sets the real
    // point count.
    prgSweep_->setRange(0, 1);
    prgSweep_->setValue(0);
    prgSweep_->setFormat(QString());
    lblTimeLeft_ = new QLabel;
    lblTimeLeft_->setObjectName(QStringLiteral("lblTimeLeft"));
    // Wide enough for any time left, so that the window keeps its size.
    lblTimeLeft_->setMinimumWidth(lblTimeLeft_->fontMetrics().horizontalAdvance(QStringLiteral("time left 59 min 59 s")));
    auto* progress = new QHBoxLayout;
    progress->addWidget(prgSweep_, 1);
    progress->addWidget(lblTimeLeft_);
    layout->addLayout(progress);

    lblSweepState_ = new QLabel(QStringLiteral("No sweep runs."));
    lblSweepState_->setObjectName(QStringLiteral("lblSweepState"));
    lblSweepState_->setWordWrap(true);
    layout->addWidget(lblSweepState_);

    auto* failuresLabel = new QLabel(QStringLiteral("&Failed points (a PLL unlocked or the output unlevelled) of the last checked sweep:"));
    lstFailures_ = new QListWidget;
    lstFailures_->setObjectName(QStringLiteral("lstFailures"));
    lstFailures_->setAccessibleName(QStringLiteral("Points unlocked or unlevelled"));
    lstFailures_->setMaximumHeight(90);
    failuresLabel->setBuddy(lstFailures_);
    layout->addWidget(failuresLabel);
    layout->addWidget(lstFailures_);

    cmdRun_ = MakeButton("cmdRun", QStringLiteral("&Run"), QStringLiteral("Starts the sweep of the open tab"));
    cmdStop_ = MakeButton("cmdStop", QStringLiteral("&Stop"), QStringLiteral("Ends the sweep; the last point stays set"));
    cmdStop_->setEnabled(false);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(cmdRun_);
    buttons->addWidget(cmdStop_);
    layout->addLayout(buttons);
    connect(cmdRun_, &QPushButton::clicked, this, [this] { cmdRun_Click(); });
    connect(cmdStop_, &QPushButton::clicked, this, [this] { cmdStop_Click(); });

    // Every change of a setting shows the new estimate at once and marks its part edited.
    const auto edit = [this](unsigned part) {
        return [this, part] {
            if (loading_) return;
            edited_ |= part;
            Refresh_Estimate();
        };
    };
    const auto step = edit(kStepPart);
    const auto list = edit(kListPart);
    for (QLineEdit* box : {txtFrom_, txtTo_, txtStep_, txtLevelStart_, txtLevelStop_})
        connect(box, &QLineEdit::textChanged, this, step);
    for (QComboBox* choice : {cboSweepWhat_, cboSpacing_, cboDirection_, cboShape_})
        connect(choice, &QComboBox::currentIndexChanged, this, step);
    for (QAbstractButton* toggle : std::initializer_list<QAbstractButton*>{optPoints_, chkContinuous_})
        connect(toggle, &QAbstractButton::toggled, this, step);
    connect(chkLockCheck_, &QAbstractButton::toggled, this, edit(kLockPart));
    connect(spnPoints_, &QSpinBox::valueChanged, this, step);
    connect(spnStepPercent_, &QDoubleSpinBox::valueChanged, this, step);
    connect(spnDwell_, &QDoubleSpinBox::valueChanged, this, step);
    connect(listModel_, &QAbstractItemModel::dataChanged, this, list);
    connect(listModel_, &QAbstractItemModel::rowsInserted, this, list);
    connect(listModel_, &QAbstractItemModel::rowsRemoved, this, list);
    connect(listModel_, &QAbstractItemModel::modelReset, this, list);
    // A value the list model refuses (such as a row outside what the offsets allow) is shown in
    // the state line instead of a message box.
    connect(listModel_, &ListRowsModel::Refused, this, [this](const QString& reason) { Say(reason); });
    // The open tab and the form of the two ends change what is shown, not the settings.
    connect(tabSweep_, &QTabWidget::currentChanged, this, [this] { Refresh_Estimate(); });
    // Centre and span change their boxes' meaning: the boxes are filled anew.
    connect(optStartStop_, &QRadioButton::toggled, this, [this] {
        // Show_Span_Form rewrites both end boxes, whose textChanged would mark the step part
        // edited. The guard is saved and restored rather than cleared, because this toggle also
        // fires inside Load_Parts, which must stay in loading mode.
        const bool loading = loading_;
        loading_ = true;
        Show_Span_Form();
        loading_ = loading;
        Refresh_Estimate();
    });
    // These three follow the choices only in which controls are enabled or visible; the edit marks
    // come from the connections above.
    connect(cboSpacing_, &QComboBox::currentIndexChanged, this, [this] { Show_Step_Form(); });
    connect(optPoints_, &QRadioButton::toggled, this, [this] { Show_Step_Form(); });
    connect(cboSweepWhat_, &QComboBox::currentIndexChanged, this, [this] { Show_Step_Form(); });

    // Fills the window before the watch below exists, so this first fill is never answered by
    // Follow_Generator.
    Load_Settings();
    // Changes are followed once the change that made them has ended, a burst of them
    // (a remote line of several commands) once.
    watch_ = generator_.Watch([this](unsigned parts) {
        // Only changes to the sweep, the list, the lock check or the offsets concern this window.
        // `followPending_` coalesces: three changes from one remote line queue a single
        // Follow_Generator, which runs after the current event has been handled.
        const unsigned shown = Generator::kSweep | Generator::kList | Generator::kLockCheck | Generator::kOffsets;
        if (!(parts & shown) || followPending_) return;
        followPending_ = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                followPending_ = false;
                Follow_Generator();
            },
            Qt::QueuedConnection);
    });
}

frmSweep::~frmSweep() {
    // Hidden while still whole: a cell being typed in is committed, and the edits handed
    // on, while the window's members exist. The dialog's own destructor would hide it only
    // after they are gone, and the commit would reach a window no longer there.
    if (isVisible()) hide();
    // After this, the generator no longer calls back into the destroyed window.
    generator_.Unwatch(watch_);
}

void frmSweep::Build_Step_Tab(QWidget* tab) {
    auto* form = new QFormLayout(tab);
    cboSweepWhat_ = MakeChoice("cboSweepWhat", QStringLiteral("Sweep"),
                               {QStringLiteral("Frequency"), QStringLiteral("Level"), QStringLiteral("Frequency and level")});
    form->addRow(QStringLiteral("S&weep:"), cboSweepWhat_);

    auto* frequency = new QGroupBox(QStringLiteral("Frequency"));
    frequency->setObjectName(QStringLiteral("fraFrequency"));
    auto* grid = new QGridLayout(frequency);
    optStartStop_ = new QRadioButton(QStringLiteral("St&art and stop"));
    optStartStop_->setObjectName(QStringLiteral("optStartStop"));
    optCenterSpan_ = new QRadioButton(QStringLiteral("C&entre and span"));
    optCenterSpan_->setObjectName(QStringLiteral("optCenterSpan"));
    // The window opens in start and stop form; Load_Parts keeps whichever form is chosen after
    // that.
    optStartStop_->setChecked(true);
    grid->addWidget(optStartStop_, 0, 0);
    grid->addWidget(optCenterSpan_, 0, 1);
    const QString frequencyTip = QStringLiteral("145.5M, 433920k, 1e8, 0.1G");
    lblFrom_ = new QLabel;
    lblTo_ = new QLabel;
    txtFrom_ = MakeBox("txtFrom", QStringLiteral("Start frequency"), frequencyTip);
    txtTo_ = MakeBox("txtTo", QStringLiteral("Stop frequency"), frequencyTip);
    lblFrom_->setBuddy(txtFrom_);
    lblTo_->setBuddy(txtTo_);
    grid->addWidget(lblFrom_, 1, 0);
    grid->addWidget(txtFrom_, 1, 1);
    grid->addWidget(lblTo_, 2, 0);
    grid->addWidget(txtTo_, 2, 1);

    optPoints_ = new QRadioButton(QStringLiteral("N&umber of points"));
    optPoints_->setObjectName(QStringLiteral("optPoints"));
    optPoints_->setChecked(true);
    spnPoints_ = new QSpinBox;
    spnPoints_->setObjectName(QStringLiteral("spnPoints"));
    spnPoints_->setAccessibleName(QStringLiteral("Number of points"));
    // At least two points, and at most generator::kMaxPoints.
    spnPoints_->setRange(2, generator::kMaxPoints);
    optStep_ = new QRadioButton(QStringLiteral("Ste&p"));
    optStep_->setObjectName(QStringLiteral("optStep"));
    txtStep_ = MakeBox("txtStep", QStringLiteral("Frequency step"), QStringLiteral("1M, 12.5k, 100000"));
    spnStepPercent_ = new QDoubleSpinBox;
    spnStepPercent_->setObjectName(QStringLiteral("spnStepPercent"));
    spnStepPercent_->setAccessibleName(QStringLiteral("Step, percent"));
    spnStepPercent_->setRange(0.001, 1000.0);
    spnStepPercent_->setDecimals(3);
    spnStepPercent_->setSuffix(QStringLiteral(" %"));
    auto* step = new QHBoxLayout;
    step->addWidget(txtStep_);
    step->addWidget(spnStepPercent_);
    grid->addWidget(optPoints_, 3, 0);
    grid->addWidget(spnPoints_, 3, 1);
    grid->addWidget(optStep_, 4, 0);
    grid->addLayout(step, 4, 1);
    form->addRow(frequency);

    cboSpacing_ = MakeChoice("cboSpacing", QStringLiteral("Spacing"), {QStringLiteral("Linear"), QStringLiteral("Logarithmic")});
    cboDirection_ = MakeChoice("cboDirection", QStringLiteral("Direction"), {QStringLiteral("Up"), QStringLiteral("Down")});
    cboShape_ = MakeChoice("cboShape", QStringLiteral("Shape"),
                           {QStringLiteral("Sawtooth (start to stop)"), QStringLiteral("Triangle (there and back)")});
    form->addRow(QStringLiteral("Spac&ing:"), cboSpacing_);
    form->addRow(QStringLiteral("&Direction:"), cboDirection_);
    form->addRow(QStringLiteral("S&hape:"), cboShape_);

    const QString levelTip = QStringLiteral("-12.3, +5 dBm, 100 dBuV, 50 mV");
    txtLevelStart_ = MakeBox("txtLevelStart", QStringLiteral("Level start"), levelTip);
    txtLevelStop_ = MakeBox("txtLevelStop", QStringLiteral("Level stop"), levelTip);
    form->addRow(QStringLiteral("Le&vel start:"), txtLevelStart_);
    form->addRow(QStringLiteral("Level st&op:"), txtLevelStop_);

    spnDwell_ = new QDoubleSpinBox;
    spnDwell_->setObjectName(QStringLiteral("spnDwell"));
    spnDwell_->setAccessibleName(QStringLiteral("Dwell per point, milliseconds"));
    // The dwell is typed in milliseconds with 0.1 ms resolution. Load_Parts multiplies the stored
    // seconds by 1000, and Step_Settings divides by 1000.
    spnDwell_->setRange(0.0, generator::kMaxDwell_s * 1000.0);
    spnDwell_->setDecimals(1);
    spnDwell_->setSuffix(QStringLiteral(" ms"));
    form->addRow(QStringLiteral("Dwell per poi&nt:"), spnDwell_);
}

void frmSweep::Build_List_Tab(QWidget* tab) {
    auto* layout = new QVBoxLayout(tab);
    // The model checks rows through the offsets in force at the moment it checks them, the same
    // offsets the estimate uses.
    listModel_ = new ListRowsModel([this] { return tuner_.Offsets(); }, this);
    tblList_ = new QTableView;
    tblList_->setObjectName(QStringLiteral("tblList"));
    tblList_->setAccessibleName(QStringLiteral("List of points"));
    tblList_->setAccessibleDescription(QStringLiteral("Frequency in Hz, level in dBm and dwell in seconds per row"));
    tblList_->setModel(listModel_);
    tblList_->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    tblList_->setSelectionBehavior(QAbstractItemView::SelectRows);
    layout->addWidget(tblList_);
    auto* buttons = new QHBoxLayout;
    auto* add = MakeButton("cmdAddRow", QStringLiteral("A&dd Row"), QStringLiteral("A copy of the selected row below it"));
    auto* remove = MakeButton("cmdDeleteRows", QStringLiteral("D&elete Rows"), QStringLiteral("Deletes the selected rows"));
    auto* import = MakeButton("cmdImport", QStringLiteral("&Import CSV..."),
                              QStringLiteral("Reads frequency_hz,level_dbm,dwell_s rows; a bad row names its line and nothing changes"));
    auto* exportButton = MakeButton("cmdExport", QStringLiteral("E&xport CSV..."), QStringLiteral("Writes the rows as CSV"));
    for (QPushButton* button : {add, remove, import, exportButton}) buttons->addWidget(button);
    layout->addLayout(buttons);
    connect(add, &QPushButton::clicked, this, [this] {
        const QModelIndex current = tblList_->currentIndex();
        // With no current cell, the model is given -1; what it does with -1 is the model's rule.
        listModel_->Add_Row(current.isValid() ? current.row() : -1);
    });
    connect(remove, &QPushButton::clicked, this, [this] {
        std::vector<int> rows;
        for (const QModelIndex& index : tblList_->selectionModel()->selectedRows()) rows.push_back(index.row());
        // The selected rows are deleted, or else the current cell's row; with neither, an empty
        // list is passed to the model.
        if (rows.empty() && tblList_->currentIndex().isValid()) rows.push_back(tblList_->currentIndex().row());
        listModel_->Remove_Rows(std::move(rows));
    });
    connect(import, &QPushButton::clicked, this, [this] {
        const QString path = QFileDialog::getOpenFileName(this, QStringLiteral("Import List"), QString(),
                                                          QStringLiteral("CSV files (*.csv);;All files (*)"));
        if (!path.isEmpty()) Import_List(path);
    });
    connect(exportButton, &QPushButton::clicked, this, [this] {
        const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("Export List"), QStringLiteral("list.csv"),
                                                          QStringLiteral("CSV files (*.csv);;All files (*)"));
        if (!path.isEmpty()) Export_List(path);
    });
}

void frmSweep::Load_Settings() {
    Load_Parts(kAllParts);
}

// `loading_` stays set while the controls are filled, so no fill counts as an edit. It is cleared
// before the form helpers run, and their changes to enabled states mark nothing either.
void frmSweep::Load_Parts(unsigned parts) {
    loading_ = true;
    const generator::GeneratorSettings& settings = generator_.Settings();
    if (parts & kStepPart) {
        const SweepSettings& s = settings.sweep;
        // The ends are shown in the form chosen here.
        const bool centerSpan = optCenterSpan_->isChecked();
        cboSweepWhat_->setCurrentIndex(s.sweep_frequency && s.sweep_level ? kBoth : s.sweep_level ? kLevel : kFrequency);
        optStartStop_->setChecked(true);
        Set_Text(*txtFrom_, Frequency_Text(s.start_hz));
        Set_Text(*txtTo_, Frequency_Text(s.stop_hz));
        optCenterSpan_->setChecked(centerSpan);
        spnPoints_->setValue(s.points);
        (s.by_step ? optStep_ : optPoints_)->setChecked(true);
        Set_Text(*txtStep_, Frequency_Text(s.step_hz));
        spnStepPercent_->setValue(s.step_percent);
        cboSpacing_->setCurrentIndex(s.spacing == generator::Spacing::Logarithmic ? 1 : 0);
        cboDirection_->setCurrentIndex(s.direction == generator::Direction::Down ? 1 : 0);
        cboShape_->setCurrentIndex(s.shape == generator::Shape::Triangle ? 1 : 0);
        Set_Text(*txtLevelStart_, Level_Text(s.level_start_tenths));
        Set_Text(*txtLevelStop_, Level_Text(s.level_stop_tenths));
        spnDwell_->setValue(s.dwell_s * 1000.0);
        chkContinuous_->setChecked(s.continuous);
        shownSweep_ = s;
    }
    if (parts & kLockPart) {
        chkLockCheck_->setChecked(settings.lock_check);
        shownLockCheck_ = settings.lock_check;
    }
    // The table is replaced only when its rows differ, so an unchanged list keeps its selection
    // and current cell. shownList_ is recorded either way.
    if ((parts & kListPart) && listModel_->Rows() != settings.list) listModel_->Set_Rows(settings.list);
    if (parts & kListPart) shownList_ = settings.list;
    loading_ = false;
    // Show_Span_Form converts nothing here: the accessible names already match the chosen form. It
    // runs so the labels are set; Show_Step_Form updates the enabled states.
    Show_Span_Form();
    Show_Step_Form();
    Refresh_Estimate();
    // The loaded parts are no longer edited or changed elsewhere; the bits of the other parts are
    // kept.
    edited_ &= ~parts;
    elsewhere_ &= ~parts;
    Show_Changed_Elsewhere();
}

// Compares the settings in force with those last loaded or handed on (the shown… fields), not with
// what the boxes hold now.
unsigned frmSweep::Changed_Parts() const {
    const generator::GeneratorSettings& settings = generator_.Settings();
    unsigned parts = 0;
    if (!(settings.sweep == shownSweep_)) parts |= kStepPart;
    if (settings.list != shownList_) parts |= kListPart;
    if (settings.lock_check != shownLockCheck_) parts |= kLockPart;
    return parts;
}

// Called from the queued watch callback. Changed parts that the user has not edited are reloaded.
// Changed parts that the user has edited are kept as typed and flagged as changed elsewhere.
void frmSweep::Follow_Generator() {
    // A hidden window is filled when it opens.
    if (!isVisible()) return;
    const generator::GeneratorSettings& settings = generator_.Settings();
    unsigned changed = Changed_Parts();
    // A cell being typed in is an edit of the list that has not reached it yet; loading
    // the list anew would close its editor and lose the typing.
    for (const QWidget* editor : tblList_->viewport()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (editor->isVisibleTo(tblList_)) edited_ |= kListPart;
    // An edited part that was changed elsewhere to what the window shows is at one again.
    QString reason;
    const std::optional<SweepSettings> step = Step_Settings(reason);
    // Example: the user types a stop of 200M while a remote client also sets 200M. The boxes now
    // match the settings in force, so the part counts as handed on and no notice is shown.
    if ((changed & edited_ & kStepPart) && step && *step == settings.sweep) {
        shownSweep_ = settings.sweep;
        edited_ &= ~kStepPart;
        changed &= ~kStepPart;
    }
    if ((changed & edited_ & kListPart) && listModel_->Rows() == settings.list) {
        shownList_ = settings.list;
        edited_ &= ~kListPart;
        changed &= ~kListPart;
    }
    if ((changed & edited_ & kLockPart) && chkLockCheck_->isChecked() == settings.lock_check) {
        shownLockCheck_ = settings.lock_check;
        edited_ &= ~kLockPart;
        changed &= ~kLockPart;
    }
    // Only the changed parts that were not edited are reloaded. The edited ones keep the user's
    // values, and are flagged as changed elsewhere on the next line.
    if (changed & ~edited_) Load_Parts(changed & ~edited_);
    elsewhere_ = changed & edited_;
    Show_Changed_Elsewhere();
    // The offsets, which the estimate goes through, may have changed too.
    Refresh_Estimate();
}

void frmSweep::Show_Changed_Elsewhere() {
    QStringList parts;
    if (elsewhere_ & kStepPart) parts << QStringLiteral("the step sweep");
    if (elsewhere_ & kListPart) parts << QStringLiteral("the list");
    if (elsewhere_ & kLockPart) parts << QStringLiteral("the lock check");
    fraChangedElsewhere_->setVisible(!parts.isEmpty());
    if (parts.isEmpty()) return;
    lblChangedElsewhere_->setText(
        QStringLiteral("Changed elsewhere (remote control or a preset) while you edited it here: %1. "
                       "This window keeps your edits; Run or closing it hands them on.")
            .arg(parts.join(QStringLiteral(", "))));
}

// Reads both ends before the labels change. The boxes' accessible name records which form they
// hold. When the form has not changed, or either end cannot be read, the labels change and the
// texts stay as they are.
void frmSweep::Show_Span_Form() {
    // The boxes keep the same two ends, in the other form.
    const bool startStop = optStartStop_->isChecked();
    QString ignored;
    const std::optional<std::int64_t> a = ReadFrequency(*txtFrom_, {}, ignored);
    const std::optional<std::int64_t> b = ReadFrequency(*txtTo_, {}, ignored);
    const bool wasStartStop = txtFrom_->accessibleName() == QStringLiteral("Start frequency");
    lblFrom_->setText(startStop ? QStringLiteral("From (start):") : QStringLiteral("Centre:"));
    lblTo_->setText(startStop ? QStringLiteral("To (stop):") : QStringLiteral("Span:"));
    txtFrom_->setAccessibleName(startStop ? QStringLiteral("Start frequency") : QStringLiteral("Centre frequency"));
    txtTo_->setAccessibleName(startStop ? QStringLiteral("Stop frequency") : QStringLiteral("Frequency span"));
    if (startStop == wasStartStop || !a || !b) return;
    // A scratch SweepSettings carries the conversion through the generator's own centre and span
    // helpers, so this window and Step_Settings convert the same way.
    SweepSettings s;
    if (startStop) {
        generator::Set_Center_Span(s, *a, *b);
        txtFrom_->setText(Frequency_Text(s.start_hz));
        txtTo_->setText(Frequency_Text(s.stop_hz));
    } else {
        s.start_hz = *a;
        s.stop_hz = *b;
        txtFrom_->setText(Frequency_Text(generator::Center_Hz(s)));
        txtTo_->setText(Frequency_Text(generator::Span_Hz(s)));
    }
}

// A level-only sweep disables the frequency controls and forces "Number of points". Logarithmic
// spacing shows the step as a percentage in place of a step in Hz.
void frmSweep::Show_Step_Form() {
    const bool frequency = cboSweepWhat_->currentIndex() != kLevel;
    const bool level = cboSweepWhat_->currentIndex() != kFrequency;
    const bool logarithmic = cboSpacing_->currentIndex() == 1;
    for (QWidget* w : std::initializer_list<QWidget*>{optStartStop_, optCenterSpan_, txtFrom_, txtTo_, optStep_, cboSpacing_})
        w->setEnabled(frequency);
    if (!frequency) optPoints_->setChecked(true);
    txtStep_->setVisible(!logarithmic);
    spnStepPercent_->setVisible(logarithmic);
    txtStep_->setEnabled(frequency && optStep_->isChecked());
    spnStepPercent_->setEnabled(frequency && optStep_->isChecked());
    spnPoints_->setEnabled(optPoints_->isChecked());
    txtLevelStart_->setEnabled(level);
    txtLevelStop_->setEnabled(level);
}

// Starts from the sweep in force, so fields the current choices do not read (a step in Hz under
// logarithmic spacing, or the levels in a frequency-only sweep) keep their values in force. The
// boxes are read top to bottom, and the first one that fails returns its reason.
std::optional<SweepSettings> frmSweep::Step_Settings(QString& reason) const {
    SweepSettings s = generator_.Settings().sweep;
    s.sweep_frequency = cboSweepWhat_->currentIndex() != kLevel;
    s.sweep_level = cboSweepWhat_->currentIndex() != kFrequency;
    if (s.sweep_frequency) {
        const bool startStop = optStartStop_->isChecked();
        const std::optional<std::int64_t> a =
            ReadFrequency(*txtFrom_, startStop ? QStringLiteral("start") : QStringLiteral("centre"), reason);
        if (!a) return std::nullopt;
        const std::optional<std::int64_t> b =
            ReadFrequency(*txtTo_, startStop ? QStringLiteral("stop") : QStringLiteral("span"), reason);
        if (!b) return std::nullopt;
        if (startStop) {
            s.start_hz = *a;
            s.stop_hz = *b;
        } else {
            generator::Set_Center_Span(s, *a, *b);
        }
        s.spacing = cboSpacing_->currentIndex() == 1 ? generator::Spacing::Logarithmic : generator::Spacing::Linear;
        s.by_step = optStep_->isChecked();
        if (s.by_step && s.spacing == generator::Spacing::Linear) {
            const std::optional<std::int64_t> step = ReadFrequency(*txtStep_, QStringLiteral("step"), reason);
            if (!step) return std::nullopt;
            s.step_hz = *step;
        }
        // The percentage is copied even when the sweep is linear or set by points; the spin box
        // always holds a value within its range.
        s.step_percent = spnStepPercent_->value();
    } else {
        // A level-only sweep is always set by points, matching Show_Step_Form's forced choice.
        s.by_step = false;
    }
    if (s.sweep_level) {
        const std::optional<int> from = ReadLevel(*txtLevelStart_, QStringLiteral("level start"), reason);
        if (!from) return std::nullopt;
        const std::optional<int> to = ReadLevel(*txtLevelStop_, QStringLiteral("level stop"), reason);
        if (!to) return std::nullopt;
        s.level_start_tenths = *from;
        s.level_stop_tenths = *to;
    }
    s.points = spnPoints_->value();
    s.direction = cboDirection_->currentIndex() == 1 ? generator::Direction::Down : generator::Direction::Up;
    s.shape = cboShape_->currentIndex() == 1 ? generator::Shape::Triangle : generator::Shape::Sawtooth;
    s.dwell_s = spnDwell_->value() / 1000.0;
    s.continuous = chkContinuous_->isChecked();
    return s;
}

bool frmSweep::List_Mode() const {
    // Index 1 is the list tab, the second tab added in the constructor.
    return tabSweep_->currentIndex() == 1;
}

// Estimates from what the window shows, not from the settings in force, through the offsets in
// force. A box that cannot be read and a refusal from the runner both show as "Cannot run: …".
void frmSweep::Refresh_Estimate() {
    SweepRunner::Estimate estimate;
    std::optional<std::string> refused;
    QString reason;
    if (List_Mode()) {
        refused = runner_.Estimate_List(listModel_->Rows(), chkContinuous_->isChecked(), tuner_.Offsets(),
                                        chkLockCheck_->isChecked(), estimate);
    } else if (const std::optional<SweepSettings> s = Step_Settings(reason)) {
        refused = runner_.Estimate_Steps(*s, tuner_.Offsets(), chkLockCheck_->isChecked(), estimate);
    } else {
        refused = reason.toStdString();
    }
    if (refused) {
        lblEstimate_->setText(QStringLiteral("Cannot run: ") + QString::fromStdString(*refused));
        lblShortestDwell_->setVisible(false);
        return;
    }
    QString text = QStringLiteral("%1 points, %2 per sweep").arg(estimate.steps).arg(Duration_Text(estimate.time_s));
    if (chkContinuous_->isChecked()) text += QStringLiteral(", repeated until stopped");
    lblEstimate_->setText(QStringLiteral("Estimated time: ") + text);
    lblShortestDwell_->setText(
        QStringLiteral("shortest dwell %1 ms on this line").arg(std::lround(estimate.shortestDwell_s * 1000.0)));
    lblShortestDwell_->setVisible(estimate.dwellRaised);
}

// Called on hiding. Only edited parts are handed on, so hiding never replaces something changed
// elsewhere that the user left alone.
void frmSweep::Keep_Settings() {
    Hand_On(edited_);
}

void frmSweep::Hand_On(unsigned parts) {
    const generator::GeneratorSettings& settings = generator_.Settings();
    if (parts & kStepPart) {
        QString reason;
        const std::optional<SweepSettings> read = Step_Settings(reason);
        // When the boxes cannot be read, the sweep in force is kept, but the continuous tick is
        // still handed on. Set_Sweep is called only for a real difference.
        SweepSettings sweep = read ? *read : settings.sweep;
        sweep.continuous = chkContinuous_->isChecked();
        if (!(sweep == settings.sweep)) generator_.Set_Sweep(sweep);
        // Ends that cannot be read stay edited; the rest has been handed on.
        if (read) {
            shownSweep_ = sweep;
            edited_ &= ~kStepPart;
        } else {
            // Only the tick was handed on, so it is recorded as shown; otherwise Changed_Parts
            // would report the tick as a change made elsewhere.
            shownSweep_.continuous = sweep.continuous;
        }
    }
    // Rows checked through offsets that have changed since are refused here, and
    // refused again when the list is run.
    if ((parts & kListPart) && (listModel_->Rows() == settings.list || !generator_.Set_List(listModel_->Rows()))) {
        shownList_ = listModel_->Rows();
        edited_ &= ~kListPart;
    }
    if (parts & kLockPart) {
        if (chkLockCheck_->isChecked() != settings.lock_check) generator_.Set_Lock_Check(chkLockCheck_->isChecked());
        shownLockCheck_ = chkLockCheck_->isChecked();
        edited_ &= ~kLockPart;
    }
    // A part no longer edited cannot be in conflict, so its changed-elsewhere flag is dropped.
    elsewhere_ &= edited_;
    Show_Changed_Elsewhere();
}

void frmSweep::Say(const QString& text) {
    lblSweepState_->setText(text);
}

void frmSweep::cmdRun_Click() {
    // Checked first, so a locked window hands on nothing either.
    if (tuner_.Local_Lockout()) {
        Say(QStringLiteral("Not started: a remote client holds the controls."));
        return;
    }
    // What the window shows runs, and is in force from now on.
    Hand_On(kAllParts);
    std::optional<std::string> refused;
    QString reason;
    if (List_Mode()) {
        // Set_List is called again, because Hand_On takes a refusal without a reason; this call
        // yields the reason to show.
        refused = generator_.Set_List(listModel_->Rows());
        if (!refused) refused = generator_.Start_List();
    } else if (Step_Settings(reason)) {
        refused = generator_.Start_Sweep();
    } else {
        refused = reason.toStdString();
    }
    if (refused) {
        Say(QStringLiteral("Not started: ") + QString::fromStdString(*refused));
        return;
    }
    // Stop is enabled only when the runner reports a run. The state line is replaced only when it
    // still shows an earlier "Not started", so a text already set by Sweep_Progress is kept.
    if (runner_.Running()) {
        cmdStop_->setEnabled(true);
        if (lblSweepState_->text().startsWith(QStringLiteral("Not started"))) Say(QStringLiteral("Sweep running."));
    }
}

void frmSweep::cmdStop_Click() {
    runner_.Stop();
}

void frmSweep::Sweep_Progress(int step, int steps, double timeLeft_s) {
    // The range is reset only when the point count changes. The format's %v and %m are the bar's
    // value and maximum, as in "point 3 of 11".
    if (prgSweep_->maximum() != steps) prgSweep_->setRange(0, steps);
    prgSweep_->setFormat(QStringLiteral("point %v of %m"));
    prgSweep_->setValue(step);
    cmdStop_->setEnabled(true);
    // A continuous sweep has no end, so "continuous" replaces the time left.
    lblTimeLeft_->setText(runner_.Continuous() ? QStringLiteral("continuous")
                                               : QStringLiteral("time left ") + Duration_Text(timeLeft_s));
    // The state line is written once per run; later progress calls find it already starting with
    // "Sweep running".
    if (!lblSweepState_->text().startsWith(QStringLiteral("Sweep running")))
        Say(runner_.Continuous() ? QStringLiteral("Sweep running, continuous.") : QStringLiteral("Sweep running."));
    // `mark_`, when set, receives the same point count in words.
    if (mark_) mark_(QStringLiteral("Sweep: point %1 of %2").arg(step).arg(steps));
}

void frmSweep::Sweep_Ended(SweepRunner::Ending ending) {
    cmdStop_->setEnabled(false);
    lblTimeLeft_->clear();
    switch (ending) {
    case SweepRunner::Ending::Completed: Say(QStringLiteral("Sweep completed.")); break;
    case SweepRunner::Ending::Stopped: Say(QStringLiteral("Sweep stopped.")); break;
    case SweepRunner::Ending::Disconnected:
        Say(QStringLiteral("Sweep stopped: the instrument is unplugged. Run it again once it is back."));
        break;
    }
    // The failure list is replaced only after a run with the lock check on, so an unchecked run
    // keeps the list from the last checked one. "None" marks a checked run that had no failures.
    if (runner_.Lock_Check()) {
        lstFailures_->clear();
        for (const std::int64_t hz : runner_.Lock_Failures()) lstFailures_->addItem(Grouped_Hz_Text(hz));
        if (runner_.Lock_Failures().empty()) lstFailures_->addItem(QStringLiteral("None"));
    }
    // An empty text ends the mark.
    if (mark_) mark_(QString());
}

bool frmSweep::Import_List(const QString& path) {
    const QString name = QFileInfo(path).fileName();
    // Each refusal shows the file's name and the reason in one message, and makes Import_List
    // return false with the list in force unchanged.
    auto refuse = [&](const QString& why) {
        dialogs_.ShowMessage((QStringLiteral("The list was not imported from ") + name + QStringLiteral(": ") + why).toStdString(),
                             "Import List", MessageIcon::Information);
        return false;
    };
    // A file far larger than 10,000 rows need is refused by its size, unread.
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(path.toStdString(), error);
    if (error) return refuse(QString::fromStdString(error.message()));
    if (size > generator::kMaxListFileBytes) return refuse(QStringLiteral("the file is larger than a list of 10,000 rows can be"));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return refuse(file.errorString());
    // Reads at most one byte more than the limit, so a file that grows after the size check still
    // cannot be read in full.
    const QByteArray text = file.read(static_cast<qint64>(generator::kMaxListFileBytes) + 1);
    const generator::ListImport read =
        generator::Parse_List_Csv(std::string_view(text.constData(), static_cast<std::size_t>(text.size())),
                                  RegionalDecimalSeparator(), tuner_.Offsets());
    if (!read.Ok()) return refuse(QString::fromStdString(read.error));
    // The list in force must accept the rows too; a refusal from Set_List leaves both the list in
    // force and the table unchanged.
    if (const std::optional<std::string> why = generator_.Set_List(read.rows)) return refuse(QString::fromStdString(*why));
    // The list in force: shown as handed on, not as an edit.
    Load_Parts(kListPart);
    Say(QStringLiteral("%1 rows imported from %2.").arg(read.rows.size()).arg(name));
    return true;
}

bool frmSweep::Export_List(const QString& path) {
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
    // write leaves any existing file as it was.
    QSaveFile file(path);
    // The table's rows are exported, edits included, and not the list in force.
    const std::string text = generator::List_Csv(listModel_->Rows());
    if (!file.open(QIODevice::WriteOnly) || file.write(text.data(), static_cast<qint64>(text.size())) < 0 || !file.commit()) {
        dialogs_.ShowMessage(("The list was not exported to " + QFileInfo(path).fileName() + ": " + file.errorString()).toStdString(),
                             "Export List", MessageIcon::Information);
        return false;
    }
    Say(QStringLiteral("%1 rows exported to %2.").arg(listModel_->Rows().size()).arg(QFileInfo(path).fileName()));
    return true;
}

void frmSweep::hideEvent(QHideEvent* event) {
    // Escape, closing the window and the destructor's hide all come here, so edits are handed on
    // while the window's members still exist.
    Keep_Settings();
    QDialog::hideEvent(event);
}

}  // namespace kestrane
