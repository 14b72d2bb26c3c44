// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The Sweep window: a step sweep of the frequency, the level or both (start and stop or
// centre and span, a number of points or a step, linear or logarithmic, up or down,
// sawtooth or triangle, a dwell per point), or a list of rows edited here and imported
// from or exported to CSV; single or continuous, with or without a lock check after
// each point. Before a sweep starts the window shows how long one sweep takes, and,
// when the line cannot go as fast as the dwell asks, that the dwell is raised ("shortest
// dwell 11 ms on this line"). Run and Stop; while a sweep runs, a progress bar with
// point k of N and the time left; when it ends, the points that failed the lock check.
//
// The window is not modal: the main window stays usable, and any change made there ends
// the sweep (the control core sees to that). It sends nothing itself: the sweep runner
// sets each point through the core. Frequencies and levels are the values at the device
// under test. The settings go to the generator's own settings (and so to the program's
// settings file) when a sweep starts, when a list is imported and when the window closes.
//
// While it is open the window follows the generator's settings changed elsewhere (remote
// control, a preset): on the next turn of the event loop, each part of them (the step
// sweep, the list, the lock check) that has not been edited here is shown anew with the
// estimate. A part edited here keeps its edits: the window says that it was changed
// elsewhere and offers the values in force ("cmdLoadChanged"); Run and closing hand on
// what the window shows, as before.
//
// Controls carry their names as object names: "tabSweep" with "tabStep" and "tabList";
// "cboSweepWhat", "optStartStop", "optCenterSpan", "txtFrom", "txtTo", "optPoints",
// "spnPoints", "optStep", "txtStep", "spnStepPercent", "cboSpacing", "cboDirection",
// "cboShape", "txtLevelStart", "txtLevelStop", "spnDwell"; "tblList", "cmdAddRow",
// "cmdDeleteRows", "cmdImport", "cmdExport"; "chkContinuous", "chkLockCheck",
// "lblEstimate", "lblShortestDwell", "prgSweep", "lblTimeLeft", "lblSweepState",
// "lstFailures", "cmdRun", "cmdStop"; "lblChangedElsewhere", "cmdLoadChanged".
#include <QDialog>

#include <functional>
#include <optional>
#include <vector>

#include "control/SweepRunner.h"
#include "generator/GeneratorSettings.h"

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTabWidget;
class QTableView;

namespace kestrane {

class Generator;
class ListRowsModel;
class Tuner;
class UserDialogs;

class frmSweep : public QDialog, public SweepRunner::Listener {
    Q_OBJECT
public:
    // The window estimates through the runner and starts sweeps through the generator.
    frmSweep(SweepRunner& runner, Tuner& tuner, Generator& generator, UserDialogs& dialogs, QWidget* parent = nullptr);
    ~frmSweep() override;

    // SweepRunner::Listener; a sweep started by remote control is shown too.
    void Sweep_Progress(int step, int steps, double timeLeft_s) override;
    void Sweep_Ended(SweepRunner::Ending ending) override;

    // Told what the main window shows of the sweep: "Sweep: point 3 of 101" while one
    // runs, an empty text when none does.
    void Set_Mark(std::function<void(const QString&)> mark) { mark_ = std::move(mark); }

    // The step sweep as the controls set it, or the reason it cannot be read.
    std::optional<generator::SweepSettings> Step_Settings(QString& reason) const;
    // Shows the controls of the generator settings (when the window opens).
    void Load_Settings();
    // Shows what changed elsewhere since the controls were filled or handed on: the
    // parts not edited here anew, and for those edited here the notice. Run by the
    // generator's watch on the next turn of the event loop.
    void Follow_Generator();
    // Hands the settings of the controls to the generator (a step sweep's only when they
    // can be read), when they have been edited since they were shown: settings that
    // remote control changed meanwhile are not overwritten by what the window last showed.
    void Keep_Settings();

    // The list from a CSV file, all or nothing; the reason in a box when refused.
    bool Import_List(const QString& path);
    bool Export_List(const QString& path);

    // Event handlers.
    void cmdRun_Click();
    void cmdStop_Click();

protected:
    void hideEvent(QHideEvent* event) override;

private:
    // The parts of the settings that the window shows and hands on, as bits.
    enum Part : unsigned { kStepPart = 1, kListPart = 2, kLockPart = 4, kAllParts = 7 };

    void Build_Step_Tab(QWidget* tab);
    // Fills the controls of `parts` from the generator settings; they are no longer edited.
    void Load_Parts(unsigned parts);
    // Hands the controls of `parts` to the generator (the step sweep's only when it can
    // be read, the list only when the generator takes it).
    void Hand_On(unsigned parts);
    // The parts whose settings in the generator differ from what the window last filled
    // in or handed on.
    unsigned Changed_Parts() const;
    void Show_Changed_Elsewhere();
    void Build_List_Tab(QWidget* tab);
    void Refresh_Estimate();
    void Show_Span_Form();
    void Show_Step_Form();
    bool List_Mode() const;
    void Say(const QString& text);

    SweepRunner& runner_;
    Tuner& tuner_;
    Generator& generator_;
    UserDialogs& dialogs_;
    std::function<void(const QString&)> mark_;
    bool loading_ = false;
    unsigned edited_ = 0;     // parts changed by hand since they were filled or handed on
    unsigned elsewhere_ = 0;  // edited parts that were changed elsewhere meanwhile
    bool followPending_ = false;
    int watch_ = -1;
    // What the window last filled in or handed on, to tell changes made elsewhere.
    generator::SweepSettings shownSweep_;
    std::vector<generator::ListRow> shownList_;
    bool shownLockCheck_ = false;

    QTabWidget* tabSweep_ = nullptr;
    QComboBox* cboSweepWhat_ = nullptr;
    QRadioButton* optStartStop_ = nullptr;
    QRadioButton* optCenterSpan_ = nullptr;
    QLabel* lblFrom_ = nullptr;
    QLabel* lblTo_ = nullptr;
    QLineEdit* txtFrom_ = nullptr;
    QLineEdit* txtTo_ = nullptr;
    QRadioButton* optPoints_ = nullptr;
    QSpinBox* spnPoints_ = nullptr;
    QRadioButton* optStep_ = nullptr;
    QLineEdit* txtStep_ = nullptr;
    QDoubleSpinBox* spnStepPercent_ = nullptr;
    QComboBox* cboSpacing_ = nullptr;
    QComboBox* cboDirection_ = nullptr;
    QComboBox* cboShape_ = nullptr;
    QLineEdit* txtLevelStart_ = nullptr;
    QLineEdit* txtLevelStop_ = nullptr;
    QDoubleSpinBox* spnDwell_ = nullptr;
    QTableView* tblList_ = nullptr;
    ListRowsModel* listModel_ = nullptr;
    QCheckBox* chkContinuous_ = nullptr;
    QCheckBox* chkLockCheck_ = nullptr;
    QLabel* lblEstimate_ = nullptr;
    QLabel* lblShortestDwell_ = nullptr;
    QProgressBar* prgSweep_ = nullptr;
    QLabel* lblTimeLeft_ = nullptr;
    QLabel* lblSweepState_ = nullptr;
    QListWidget* lstFailures_ = nullptr;
    QPushButton* cmdRun_ = nullptr;
    QPushButton* cmdStop_ = nullptr;
    QWidget* fraChangedElsewhere_ = nullptr;
    QLabel* lblChangedElsewhere_ = nullptr;
};

}  // namespace kestrane
