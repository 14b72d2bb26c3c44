// SPDX-License-Identifier: GPL-3.0-or-later
// The Sweep window over the real control core and sweep runner, a fake line and a fake
// timer: the estimate before the start, a run shown point by point in the main window,
// the lock check's list, the list table's edits and its CSV files, and the open window
// following settings changed elsewhere.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableView>
#include <QTest>

#include "control/Generator.h"
#include "control/SweepRunner.h"
#include "tests/fakes/FakeSweepTimer.h"
#include "tests/fakes/TempFolder.h"
#include "tests/ui/UiRig.h"
#include "ui/ListRowsModel.h"
#include "ui/frmSweep.h"

namespace kestrane::test {
namespace {

// Fixture for these tests: a main window and an open Sweep window over one rig, with a runner and
// generator wired to each other and to the window. The members are constructed in declaration
// order and each one uses those above it, so that order must stay.
struct SweepScreen {
    SweepScreen() {
        // The tuner tells the runner of a coming change. This is set before the main window
        // exists, so the observer is in place for everything after.
        rig.tuner.Set_Change_Observer([this] { runner.Change_Coming(); });
        main = rig.MakeMain();
        // With the main window's lock timer stopped, only the test's own steps and the fake sweep
        // timer drive the rig.
        main->lock_timer()->stop();
        // `stores` counts the generator's change notices; the run test expects at least one after
        // Run hands its settings on.
        generator.Set_Changed_Observer([this] { ++stores; });
        sweep = std::make_unique<frmSweep>(runner, rig.tuner, generator, rig.dialogs, main.get());
        // `mark` records the text the window hands out for the main window: "Sweep: point n of m"
        // during a run, empty once it has ended.
        sweep->Set_Mark([this](const QString& text) { mark = text; });
        runner.Set_Listener(sweep.get());
        sweep->show();
    }
    // The listener is cleared before the members are destroyed, so the runner keeps no pointer to
    // the window once `sweep` is destroyed.
    ~SweepScreen() { runner.Set_Listener(nullptr); }

    template <class T>
    T* Get(const char* name) const { return Find<T>(*sweep, QLatin1String(name)); }
    QString Text(const char* name) const { return Get<QLabel>(name)->text(); }
    void Set(const char* box, const QString& text) const { Get<QLineEdit>(box)->setText(text); }
    // The steps of a frequency sweep from `from` to `to`.
    void Steps(const QString& from, const QString& to, int points, double dwell_ms) const {
        Set("txtFrom", from);
        Set("txtTo", to);
        Get<QSpinBox>("spnPoints")->setValue(points);
        Get<QDoubleSpinBox>("spnDwell")->setValue(dwell_ms);
    }
    // The turn of the event loop on which the window follows changes made elsewhere.
    static void Turn() { QCoreApplication::processEvents(); }
    // Visibility is checked relative to the Sweep window, so the result depends only on the notice
    // frame and not on whether the screen shows it.
    bool Notice_Shown() const { return Get<QWidget>("fraChangedElsewhere")->isVisibleTo(sweep.get()); }
    std::string Digits() const {
        std::string text;
        // The digit labels are read from index 8 down to 0, highest digit first, so 100 MHz reads
        // "100000000".
        for (int k = 8; k >= 0; --k) text += Caption(*main, QStringLiteral("lblManualFrequencyDigit(%1)").arg(k)).toStdString();
        return text;
    }

    UiRig rig;
    FakeSweepTimer timer{rig.clock};
    SweepRunner runner{rig.tuner, rig.clock, timer, 19200};
    generator::GeneratorSettings settings;
    Generator generator{rig.tuner, runner, settings};
    std::unique_ptr<frmMain> main;
    std::unique_ptr<frmSweep> sweep;
    QString mark;
    int stores = 0;
};

// Gives test::Regional's result as a QString, so expected texts that carry numbers can be compared
// with widget texts.
QString Regional(const char* text) {
    return QString::fromStdString(test::Regional(text));
}

TEST(SweepWindow, ShowsTheEstimateAndARaisedDwellBeforeTheStart) {
    struct Row {
        const char* what;
        int sweep;  // frequency, level, both
        int points;
        double dwell_ms;
        bool triangle, lockCheck;
        const char* estimate;
        const char* shortest;  // "": not shown
    };
    // Each estimate is points times the dwell in force. For example, 101 × 20 ms = 2020 ms, shown
    // as "2.0 s", and 101 × 11 ms = 1111 ms, shown as "1.1 s". The triangle row has 11 points out
    // and back to 21 points, and 21 × 15 ms = 315 ms. The lock-check row gives 3 × 19 ms = 57 ms.
    const Row rows[] = {
        {"frequency at 20 ms", 0, 101, 20, false, false, "Estimated time: 101 points, 2.0 s per sweep", ""},
        {"frequency at 5 ms: raised to 11", 0, 101, 5, false, false, "Estimated time: 101 points, 1.1 s per sweep",
         "shortest dwell 11 ms on this line"},
        {"level at 2 ms: raised to 4", 1, 11, 2, false, false, "Estimated time: 11 points, 44 ms per sweep",
         "shortest dwell 4 ms on this line"},
        {"both, there and back", 2, 11, 10, true, false, "Estimated time: 21 points, 315 ms per sweep",
         "shortest dwell 15 ms on this line"},
        {"frequency with the lock check's exchange", 0, 3, 12, false, true, "Estimated time: 3 points, 57 ms per sweep",
         "shortest dwell 19 ms on this line"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        SweepScreen s;
        s.Steps(QStringLiteral("100M"), QStringLiteral("200 MHz"), row.points, row.dwell_ms);
        s.Get<QComboBox>("cboSweepWhat")->setCurrentIndex(row.sweep);
        s.Get<QComboBox>("cboShape")->setCurrentIndex(row.triangle ? 1 : 0);
        s.Get<QCheckBox>("chkLockCheck")->setChecked(row.lockCheck);
        EXPECT_EQ(s.Text("lblEstimate"), Regional(row.estimate));
        // The shortest-dwell label is shown only in rows whose dwell was raised, which are the
        // rows with a non-empty `shortest`.
        EXPECT_EQ(s.Get<QLabel>("lblShortestDwell")->isVisibleTo(s.sweep.get()), *row.shortest != '\0');
        if (*row.shortest) {
            EXPECT_EQ(s.Text("lblShortestDwell"), QLatin1String(row.shortest));
        }
    }

    // Centre and span show the same two ends in the other form, and back.
    {
        SweepScreen s;
        s.Steps(QStringLiteral("100M"), QStringLiteral("200M"), 11, 20);
        // The ends 100 MHz and 200 MHz become centre 150 MHz and span 100 MHz, in the same two
        // boxes.
        s.Get<QRadioButton>("optCenterSpan")->setChecked(true);
        EXPECT_EQ(s.Get<QLineEdit>("txtFrom")->text(), QStringLiteral("150 MHz"));
        EXPECT_EQ(s.Get<QLineEdit>("txtTo")->text(), QStringLiteral("100 MHz"));
        // A 25 kHz span around 150 MHz gives 150,000,000 − 12,500 = 149,987,500 and 150,012,500 +
        // 0, i.e. 150,000,000 + 12,500 = 150,012,500.
        s.Set("txtTo", QStringLiteral("25k"));
        QString reason;
        const auto settings = s.sweep->Step_Settings(reason);
        ASSERT_TRUE(settings) << reason.toStdString();
        EXPECT_EQ(settings->start_hz, 149'987'500);
        EXPECT_EQ(settings->stop_hz, 150'012'500);
        s.Get<QRadioButton>("optStartStop")->setChecked(true);
        EXPECT_EQ(s.Get<QLineEdit>("txtFrom")->text(), Regional("149.9875 MHz"));
    }

    // What cannot run says why, and Run sends nothing.
    SweepScreen s;
    // A start above the stop cannot run; the label only has to begin with the refusal prefix.
    s.Steps(QStringLiteral("200M"), QStringLiteral("100M"), 11, 20);
    EXPECT_TRUE(s.Text("lblEstimate").startsWith(QStringLiteral("Cannot run: "))) << s.Text("lblEstimate").toStdString();
    s.Set("txtTo", QStringLiteral("lots"));
    EXPECT_EQ(s.Text("lblEstimate"), QStringLiteral("Cannot run: stop: no number"));
    // Run repeats the estimate's reason in the state label and neither sends a packet nor starts
    // the runner.
    QTest::mouseClick(s.Get<QPushButton>("cmdRun"), Qt::LeftButton);
    EXPECT_EQ(s.Text("lblSweepState"), QStringLiteral("Not started: stop: no number"));
    EXPECT_TRUE(s.rig.port.packets.empty());
    EXPECT_FALSE(s.runner.Running());
}

// Three points at 20 ms with the lock check on. Run sets the first point at once, and each fire of
// the fake timer ends one point's dwell.
TEST(SweepWindow, RunShowsEachPointThereAndInTheMainWindowThenTheFailedPoints) {
    SweepScreen s;
    s.Steps(QStringLiteral("100M"), QStringLiteral("102M"), 3, 20);
    s.Get<QCheckBox>("chkLockCheck")->setChecked(true);
    QTest::mouseClick(s.Get<QPushButton>("cmdRun"), Qt::LeftButton);
    ASSERT_TRUE(s.runner.Running());
    EXPECT_EQ(s.Digits(), "100000000");
    EXPECT_EQ(s.mark, QStringLiteral("Sweep: point 1 of 3"));
    auto* progress = s.Get<QProgressBar>("prgSweep");
    EXPECT_EQ(progress->text(), QStringLiteral("point 1 of 3"));
    // After point 1, two dwells of 20 ms remain, hence 40 ms.
    EXPECT_EQ(s.Text("lblTimeLeft"), QStringLiteral("time left 40 ms"));
    EXPECT_TRUE(s.Get<QPushButton>("cmdStop")->isEnabled());

    // From the second point on, PLL 1 is unlocked.
    s.rig.statusReply = Bytes{0x53, 0x01, 0x01};
    // From here on, the status reply the rig gives counts as a failed lock check, so points 2 and
    // 3 are the ones listed as failed.
    s.timer.Fire();
    EXPECT_EQ(s.Digits(), "101000000");
    EXPECT_EQ(progress->text(), QStringLiteral("point 2 of 3"));
    s.timer.Fire();
    EXPECT_EQ(s.Digits(), "102000000");
    // The third fire ends the last dwell, which ends the run and clears the mark.
    s.timer.Fire();  // the last point's dwell
    EXPECT_FALSE(s.runner.Running());
    EXPECT_EQ(s.Text("lblSweepState"), QStringLiteral("Sweep completed."));
    EXPECT_EQ(s.mark, QString());
    auto* failures = s.Get<QListWidget>("lstFailures");
    ASSERT_EQ(failures->count(), 2);
    EXPECT_EQ(failures->item(0)->text(), QStringLiteral("101,000,000 Hz"));
    EXPECT_EQ(failures->item(1)->text(), QStringLiteral("102,000,000 Hz"));
    EXPECT_FALSE(s.Get<QPushButton>("cmdStop")->isEnabled());
    // Run handed the window's settings to the generator, including the lock check and the stop of
    // 102 MHz.
    EXPECT_TRUE(s.settings.lock_check);
    EXPECT_EQ(s.settings.sweep.stop_hz, 102'000'000);
    EXPECT_GE(s.stores, 1);

    // Stop ends a sweep; the last point stays set.
    QTest::mouseClick(s.Get<QPushButton>("cmdRun"), Qt::LeftButton);
    // Stop comes right after Run, so only the first point, 100 MHz, had been set.
    QTest::mouseClick(s.Get<QPushButton>("cmdStop"), Qt::LeftButton);
    EXPECT_FALSE(s.runner.Running());
    EXPECT_EQ(s.Text("lblSweepState"), QStringLiteral("Sweep stopped."));
    EXPECT_EQ(s.Digits(), "100000000");

    // A remote client holding the controls holds this window's Run too.
    const std::size_t sent = s.rig.port.packets.size();
    // With the local lockout on, Run must neither start the runner nor send a packet.
    s.rig.tuner.Set_Local_Lockout(true);
    QTest::mouseClick(s.Get<QPushButton>("cmdRun"), Qt::LeftButton);
    EXPECT_FALSE(s.runner.Running());
    EXPECT_EQ(s.rig.port.packets.size(), sent);
}

// Two empty rows are edited cell by cell. A refused cell keeps its shown value, and the state
// label names the row counting from 1.
TEST(SweepWindow, ListCellsAndCsvFilesRefuseABadRowByItsNumberAndKeepTheList) {
    SweepScreen s;
    TempFolder folder;
    auto* model = qobject_cast<ListRowsModel*>(s.Get<QTableView>("tblList")->model());
    ASSERT_NE(model, nullptr);
    // Tab index 1 holds the list table.
    s.Get<QTabWidget>("tabSweep")->setCurrentIndex(1);
    s.Get<QPushButton>("cmdAddRow")->click();
    s.Get<QPushButton>("cmdAddRow")->click();
    ASSERT_EQ(model->rowCount(), 2);

    struct Cell {
        int row, column;
        const char* text;
        bool taken;
        const char* shown;
    };
    // Taken values are shown in base units: 145.5M as 145500000 Hz, 100 dBuV as 100 − 107 = −7.0
    // dBm, and 5 ms as 0.005 s. The refused entries leave the value taken just before them.
    const Cell cells[] = {
        {0, ListRowsModel::kFrequency, "145.5M", true, "145500000"},
        {1, ListRowsModel::kLevel, "100 dBuV", true, "-7.0"},
        {1, ListRowsModel::kDwell, "5 ms", true, "0.005"},
        {1, ListRowsModel::kLevel, "30", false, "-7.0"},
        {0, ListRowsModel::kFrequency, "300M", false, "145500000"},
        {1, ListRowsModel::kDwell, "soon", false, "0.005"},
    };
    for (const Cell& cell : cells) {
        SCOPED_TRACE(cell.text);
        const QModelIndex index = model->index(cell.row, cell.column);
        EXPECT_EQ(model->setData(index, Regional(cell.text), Qt::EditRole), cell.taken);
        EXPECT_EQ(model->data(index, Qt::DisplayRole).toString(), Regional(cell.shown));
        if (!cell.taken) {
            EXPECT_TRUE(s.Text("lblSweepState").startsWith(QStringLiteral("row %1: ").arg(cell.row + 1)))
                << s.Text("lblSweepState").toStdString();
        }
    }
    // The rows after the edits are the reference that every later import is compared with.
    const auto kept = model->Rows();

    // Export, then import what was exported: the same rows.
    const QString exported = QString::fromStdString((folder / "out.csv").string());
    ASSERT_TRUE(s.sweep->Export_List(exported));
    // The first row is removed, so a matching list after import shows the import restored it.
    model->Remove_Rows({0});
    ASSERT_TRUE(s.sweep->Import_List(exported));
    EXPECT_EQ(model->Rows(), kept);
    // An import also hands the list to the generator's settings.
    EXPECT_EQ(s.settings.list, kept);

    // A bad row is named by its line, and nothing of the file is taken.
    struct File {
        const char* name;
        std::string text;
        const char* says;
    };
    const File files[] = {
        {"bad.csv", "frequency_hz,level_dbm,dwell_s\n100000000,0,0.02\n100000000,99,0.02\n", "line 3: "},
        {"none.csv", "", "the file is empty"},
    };
    for (const File& file : files) {
        SCOPED_TRACE(file.name);
        WriteBytes(folder / file.name, file.text);
        // Clearing the dialog log lets each file's import be checked for exactly one message.
        s.rig.dialogs.shown.clear();
        EXPECT_FALSE(s.sweep->Import_List(QString::fromStdString((folder / file.name).string())));
        ASSERT_EQ(s.rig.dialogs.shown.size(), 1u);
        EXPECT_NE(s.rig.dialogs.shown[0].text.find(file.says), std::string::npos) << s.rig.dialogs.shown[0].text;
        EXPECT_EQ(model->Rows(), kept);
    }
    // A file larger than any list is refused by its size, unread.
    const std::filesystem::path huge = folder / "huge.csv";
    WriteBytes(huge, "frequency_hz,level_dbm,dwell_s\n");
    // The file is extended to 100 << 20 = 104,857,600 bytes, and its size alone must make the
    // import refuse it.
    std::filesystem::resize_file(huge, 100u << 20);
    s.rig.dialogs.shown.clear();
    EXPECT_FALSE(s.sweep->Import_List(QString::fromStdString(huge.string())));
    ASSERT_EQ(s.rig.dialogs.shown.size(), 1u);
    EXPECT_NE(s.rig.dialogs.shown[0].text.find("larger"), std::string::npos);
    EXPECT_EQ(model->Rows(), kept);
}

// Each row edits the window or not, changes the generator elsewhere, and turns the event loop. The
// parts the window has edited keep their edits and raise a notice naming them; the other parts
// follow the generator.
TEST(SweepWindow, FollowsSettingsChangedElsewhereWhileOpenAndKeepsItsOwnEdits) {
    // What a remote client sends: SWE:POIN 51; FREQ:STAR 120 MHz; FREQ:STOP 130 MHz,
    // LIST:FREQ with two rows, SWE:LOCK ON.
    generator::SweepSettings remote;
    remote.start_hz = 120'000'000;
    remote.stop_hz = 130'000'000;
    remote.points = 51;
    const std::vector<generator::ListRow> remoteList{{110'000'000, -50, 0.02}, {111'000'000, -50, 0.02}};
    const auto remoteChange = [&](Generator& g) {
        g.Set_Sweep(remote);
        // Set_List is expected to return nothing falsy here, with the list taken.
        ASSERT_FALSE(g.Set_List(remoteList));
        g.Set_Lock_Check(true);
    };
    // The remote sweep reaches the generator only by recalling preset 0, after the sweep in force
    // has been put back. The list and the lock check stay as they were: 0 rows and off.
    const auto presetRecall = [&](Generator& g) {
        const generator::SweepSettings before = g.Settings().sweep;
        g.Set_Sweep(remote);
        ASSERT_FALSE(g.Save_Preset(0, "remote"));
        g.Set_Sweep(before);
        ASSERT_FALSE(g.Recall_Preset(0));
    };
    struct Row {
        const char* what;
        std::function<void(SweepScreen&)> edit;  // made in the window before the change
        std::function<void(Generator&)> change;
        const char* from;  // the start box afterwards
        int points;
        std::size_t listRows;
        bool lockCheck;
        const char* notice;  // the part named as changed elsewhere; "": no notice
    };
    // The typed-start row keeps the whole step sweep, so its points stay 101 and not 51. The
    // lock-check row raises no notice because the ticked value equals the new one.
    const Row rows[] = {
        {"nothing edited: everything follows", nullptr, remoteChange, "120 MHz", 51, 2, true, ""},
        {"a preset recalled: the step sweep follows", nullptr, presetRecall, "120 MHz", 51, 0, false, ""},
        {"the start typed: the step sweep keeps it, the rest follows",
         [](SweepScreen& s) { s.Set("txtFrom", QStringLiteral("90M")); }, remoteChange, "90M", 101, 2, true,
         ": the step sweep. "},
        {"a row added: the list keeps it, the rest follows",
         [](SweepScreen& s) { s.Get<QPushButton>("cmdAddRow")->click(); }, remoteChange, "120 MHz", 51, 1, true,
         ": the list. "},
        {"the lock check ticked as it is now elsewhere: no notice",
         [](SweepScreen& s) { s.Get<QCheckBox>("chkLockCheck")->setChecked(true); }, remoteChange, "120 MHz", 51, 2, true,
         ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        SweepScreen s;
        if (row.edit) row.edit(s);
        row.change(s.generator);
        // The window follows changes made elsewhere only on this turn of the event loop.
        SweepScreen::Turn();
        EXPECT_EQ(s.Get<QLineEdit>("txtFrom")->text(), QLatin1String(row.from));
        EXPECT_EQ(s.Get<QSpinBox>("spnPoints")->value(), row.points);
        EXPECT_EQ(qobject_cast<ListRowsModel*>(s.Get<QTableView>("tblList")->model())->Rows().size(), row.listRows);
        EXPECT_EQ(s.Get<QCheckBox>("chkLockCheck")->isChecked(), row.lockCheck);
        EXPECT_EQ(s.Notice_Shown(), *row.notice != '\0');
        if (*row.notice) {
            const QString notice = s.Text("lblChangedElsewhere");
            EXPECT_TRUE(notice.contains(QLatin1String(row.notice))) << notice.toStdString();
        }
        // The estimate is of what the window shows.
        EXPECT_TRUE(s.Text("lblEstimate").startsWith(QStringLiteral("Estimated time: %1 points").arg(row.points)))
            << s.Text("lblEstimate").toStdString();
    }

    // A cell being typed in keeps its editor and its typing: the list is not loaded under it.
    {
        SweepScreen s;
        // A one-row list is set and followed first, so the cell about to be edited exists.
        ASSERT_FALSE(s.generator.Set_List({{100'000'000, 0, 0.02}}));
        SweepScreen::Turn();
        s.Get<QTabWidget>("tabSweep")->setCurrentIndex(1);
        auto* table = s.Get<QTableView>("tblList");
        table->edit(table->model()->index(0, ListRowsModel::kLevel));
        // The open editor is found as a visible direct child of the table's viewport; none is
        // found once the editor has closed.
        const auto editor = [table] {
            for (QWidget* w : table->viewport()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
                if (w->isVisibleTo(table)) return w;
            return static_cast<QWidget*>(nullptr);
        };
        ASSERT_NE(editor(), nullptr);
        remoteChange(s.generator);
        SweepScreen::Turn();
        // The editor survives the change and the list keeps its single row. The parts not being
        // edited still follow, as the 51 points show.
        EXPECT_NE(editor(), nullptr);
        EXPECT_EQ(qobject_cast<ListRowsModel*>(table->model())->Rows().size(), 1u);
        EXPECT_TRUE(s.Notice_Shown());
        EXPECT_EQ(s.Get<QSpinBox>("spnPoints")->value(), 51);
        // The window going away with the cell still open commits the typing and hands
        // the list on, as closing it does.
        auto* box = qobject_cast<QLineEdit*>(editor());
        ASSERT_NE(box, nullptr);
        box->setText(Regional("-5.5"));
        // Destroying the window commits the open cell, so "-5.5" reaches the generator as −55
        // tenths.
        s.sweep.reset();
        ASSERT_EQ(s.generator.Settings().list.size(), 1u);
        EXPECT_EQ(s.generator.Settings().list[0].level_tenths, -55);
    }

    // The values in force replace the edits on request; Run then runs them.
    {
        SweepScreen s;
        s.Set("txtFrom", QStringLiteral("90M"));
        remoteChange(s.generator);
        SweepScreen::Turn();
        ASSERT_TRUE(s.Notice_Shown());
        // Loading the values in force replaces the window's edits and clears the notice.
        s.Get<QPushButton>("cmdLoadChanged")->click();
        EXPECT_FALSE(s.Notice_Shown());
        EXPECT_EQ(s.Get<QLineEdit>("txtFrom")->text(), QStringLiteral("120 MHz"));
        QTest::mouseClick(s.Get<QPushButton>("cmdRun"), Qt::LeftButton);
        EXPECT_EQ(s.Digits(), "120000000");
        EXPECT_EQ(s.settings.sweep, remote);
    }
    // Kept edits are what Run hands on and runs, over what was changed elsewhere.
    {
        SweepScreen s;
        s.Set("txtFrom", QStringLiteral("90M"));
        remoteChange(s.generator);
        SweepScreen::Turn();
        QTest::mouseClick(s.Get<QPushButton>("cmdRun"), Qt::LeftButton);
        // Run uses the window's kept 90 MHz start; the leading zero comes from the nine digit
        // labels.
        EXPECT_EQ(s.Digits(), "090000000");
        EXPECT_EQ(s.settings.sweep.start_hz, 90'000'000);
        // Run handed the window's values on, so nothing differs any more and the notice stays
        // hidden.
        SweepScreen::Turn();
        EXPECT_FALSE(s.Notice_Shown());
    }
}

TEST(SweepWindow, ItsOwnChangesAndARunningSweepAreNotDisturbedByFollowing) {
    SweepScreen s;
    // Typing, then the window's settings handed on (a preset saved, the window closed):
    // the box keeps its text, cursor and undo.
    auto* from = s.Get<QLineEdit>("txtFrom");
    from->setFocus();
    from->selectAll();
    QTest::keyClicks(from, QStringLiteral("150M"));
    from->setCursorPosition(2);
    // Keep_Settings hands the box's value on. The follow on the next turn must not rewrite the
    // box, so its text stays "150M" rather than a reformatted value, and its cursor and undo stay
    // as they were.
    s.sweep->Keep_Settings();
    SweepScreen::Turn();
    EXPECT_EQ(s.settings.sweep.start_hz, 150'000'000);
    EXPECT_EQ(from->text(), QStringLiteral("150M"));
    EXPECT_EQ(from->cursorPosition(), 2);
    EXPECT_TRUE(from->isUndoAvailable());
    EXPECT_FALSE(s.Notice_Shown());

    // A sweep runs on while the window follows a change of what it would run next.
    s.Steps(QStringLiteral("100M"), QStringLiteral("102M"), 3, 20);
    QTest::mouseClick(s.Get<QPushButton>("cmdRun"), Qt::LeftButton);
    ASSERT_TRUE(s.runner.Running());
    generator::SweepSettings next = s.settings.sweep;
    next.points = 5;
    // Only the points change elsewhere. The window shows 5, while the sweep already running keeps
    // its 3 points, as the progress and mark after the next fire show.
    s.generator.Set_Sweep(next);
    SweepScreen::Turn();
    EXPECT_EQ(s.Get<QSpinBox>("spnPoints")->value(), 5);
    s.timer.Fire();
    EXPECT_EQ(s.Get<QProgressBar>("prgSweep")->text(), QStringLiteral("point 2 of 3"));
    EXPECT_EQ(s.mark, QStringLiteral("Sweep: point 2 of 3"));
    EXPECT_TRUE(s.Get<QPushButton>("cmdStop")->isEnabled());
}

}  // namespace
}  // namespace kestrane::test
