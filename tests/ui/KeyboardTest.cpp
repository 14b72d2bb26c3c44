// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTest>
#include <QToolButton>
#include <QtGui/private/qguiapplication_p.h>
#include <QtGui/qpa/qplatformaccessibility.h>
#include <QtGui/qpa/qplatformintegration.h>

#include <map>

#include "tests/ui/UiRig.h"
#include "ui/DigitCell.h"
#include "ui/PanelStatusBar.h"
#include "ui/SpinButton.h"
#include "ui/ValueEntry.h"

namespace kestrane::test {
namespace {

// The main window, shown and active, with the poll stopped so that only the keys send.
struct KeyScreen {
    explicit KeyScreen(std::int32_t frequency = 2'000'000, float level = 0.0f) {
        rig.hardware.Set_Tavrel_Frequency(frequency);
        rig.hardware.Set_Level(level);
        window = rig.MakeMain();
        window->lock_timer()->stop();
        window->show();
        window->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }
    DigitCell* Cell(char row, int index) const {
        return Find<DigitCell>(*window, QString::fromLatin1(row == 'F' ? "digFrequency(%1)" : "digLevel(%1)").arg(index));
    }
    ValueEntry* Entry(char row) const {
        return Find<ValueEntry>(*window, row == 'F' ? "txtFrequencyEntry" : "txtLevelEntry");
    }
    QWidget* Focused() const { return QApplication::focusWidget(); }
    std::string Level() const { return Caption(*window, "lblManualLevelDisplay").toStdString(); }
    std::size_t Sent() const { return rig.port.packets.size(); }
    // Posts a key to the window, as the window system delivers it: to whatever has the
    // focus when its turn comes.
    void Post(int key, bool autoRepeat = false) const {
        const QString text = key >= Qt::Key_0 && key <= Qt::Key_9 ? QString(QChar(key)) : QString();
        QCoreApplication::postEvent(window->windowHandle(),
                                    new QKeyEvent(QEvent::KeyPress, key, Qt::NoModifier, text, autoRepeat));
    }

    UiRig rig;
    std::unique_ptr<frmMain> window;
};

// What the instrument gets for going from `from` to `to` by the procedures themselves.
std::vector<Bytes> FrequencyPackets(std::int32_t from, std::int32_t to) {
    InstrumentStack twin;
    twin.hardware.Set_Tavrel_Frequency(from);
    const std::size_t mark = twin.port.packets.size();
    twin.hardware.Set_Tavrel_Frequency(to);
    return twin.PacketsSince(mark);
}

std::vector<Bytes> LevelPackets(float from, float to) {
    InstrumentStack twin;
    twin.hardware.Set_Level(from);
    const std::size_t mark = twin.port.packets.size();
    twin.hardware.Set_Level(to);
    return twin.PacketsSince(mark);
}

TEST(Keyboard, FrequencyDigitKeys) {
    struct Row {
        std::int32_t start;
        int digit;
        int key;
        std::int32_t expected;
        bool sends;
        int focusAfter;
    };
    const Row rows[] = {
        {2'000'000, 3, Qt::Key_Up, 2'001'000, true, 3},
        {2'000'000, 3, Qt::Key_Down, 1'999'000, true, 3},
        {1'000'000, 0, Qt::Key_Down, 1'000'000, true, 0},      // at the limit: programmed again
        {250'000'000, 8, Qt::Key_Up, 250'000'000, true, 8},
        {249'999'999, 1, Qt::Key_Up, 250'000'000, true, 1},
        {2'000'000, 4, Qt::Key_PageUp, 2'100'000, true, 4},    // ten steps of 10 kHz at once
        {2'000'009, 0, Qt::Key_PageUp, 2'000'019, true, 0},    // carries into the next digit
        {1'500'000, 6, Qt::Key_PageDown, 1'000'000, true, 6},  // clamped once
        {245'000'000, 7, Qt::Key_PageUp, 250'000'000, true, 7},
        {2'000'000, 8, Qt::Key_1, 102'000'000, true, 7},       // a figure moves the focus right
        {123'456'789, 4, Qt::Key_9, 123'496'789, true, 3},
        {123'456'789, 4, Qt::Key_5, 123'456'789, true, 3},     // the same figure programs again
        {2'000'000, 8, Qt::Key_3, 250'000'000, true, 7},       // 302 MHz is clamped
        {2'000'000, 6, Qt::Key_0, 1'000'000, true, 5},         // 0 Hz is clamped
        {2'000'000, 0, Qt::Key_7, 2'000'007, true, 0},         // the last digit keeps the focus
        {123'456'789, 2, Qt::Key_Home, 1'000'000, true, 2},
        {123'456'789, 2, Qt::Key_End, 250'000'000, true, 2},
        {2'000'000, 5, Qt::Key_Left, 2'000'000, false, 6},
        {2'000'000, 5, Qt::Key_Right, 2'000'000, false, 4},
        {2'000'000, 8, Qt::Key_Left, 2'000'000, false, 8},     // the row's ends stay
        {2'000'000, 0, Qt::Key_Right, 2'000'000, false, 0},
        {2'000'000, 3, Qt::Key_A, 2'000'000, false, 3},        // not a key of the digits
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.start << " digit " << row.digit << " key " << std::hex << row.key);
        KeyScreen s(row.start);
        s.Cell('F', row.digit)->setFocus();
        const std::size_t mark = s.Sent();
        QTest::keyClick(s.Focused(), static_cast<Qt::Key>(row.key));

        EXPECT_EQ(s.rig.settings.Get_Frequency(), row.expected);
        EXPECT_EQ(s.rig.PacketsSince(mark),
                  row.sends ? FrequencyPackets(row.start, row.expected) : std::vector<Bytes>{});
        EXPECT_EQ(s.Focused(), s.Cell('F', row.focusAfter));
        EXPECT_EQ(Caption(*s.window, "lblManualFrequencyDigit(0)").toStdString(),
                  std::to_string(row.expected % 10));
    }
}

TEST(Keyboard, LevelDigitKeys) {
    struct Row {
        float start;
        int digit;  // 0 tenths, 1 units, 2 tens
        int key;
        const char* shown;
        bool sends;
        int focusAfter;
    };
    const Row rows[] = {
        {0.0f, 0, Qt::Key_Up, "00.1", true, 0},
        {17.0f, 0, Qt::Key_Up, "17.0", true, 0},
        {-19.5f, 2, Qt::Key_Down, "-20.0", true, 2},
        {0.0f, 1, Qt::Key_PageUp, "10.0", true, 1},
        {12.0f, 1, Qt::Key_PageUp, "17.0", true, 1},
        {-3.0f, 0, Qt::Key_PageDown, "-04.0", true, 0},
        {-12.3f, 1, Qt::Key_5, "-15.3", true, 0},  // a negative level grows away from zero
        {-3.5f, 0, Qt::Key_9, "-03.9", true, 0},
        {5.0f, 2, Qt::Key_2, "17.0", true, 1},     // 25 dBm is clamped
        {-12.3f, 2, Qt::Key_3, "-20.0", true, 1},  // so is -32.3 dBm
        {4.0f, 1, Qt::Key_0, "00.0", true, 0},
        {4.0f, 1, Qt::Key_Home, "-20.0", true, 1},
        {4.0f, 1, Qt::Key_End, "17.0", true, 1},
        {4.0f, 1, Qt::Key_Left, "04.0", false, 2},
        {4.0f, 2, Qt::Key_Left, "04.0", false, 2},
        {4.0f, 1, Qt::Key_Right, "04.0", false, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.start << " digit " << row.digit << " key " << std::hex << row.key);
        KeyScreen s(2'000'000, row.start);
        s.Cell('L', row.digit)->setFocus();
        const std::size_t mark = s.Sent();
        QTest::keyClick(s.Focused(), static_cast<Qt::Key>(row.key));

        EXPECT_EQ(s.Level(), Regional(row.shown));
        EXPECT_EQ(s.rig.PacketsSince(mark),
                  row.sends ? LevelPackets(row.start, s.rig.settings.Get_Level()) : std::vector<Bytes>{});
        EXPECT_EQ(s.rig.Letters(mark), row.sends ? "L" : "");
        EXPECT_EQ(s.Focused(), s.Cell('L', row.focusAfter));
    }
}

TEST(Keyboard, UpIsTheSpinButtonsStepAndClickGivesTheFocus) {
    // The same presses by arrow key and by spin button send the same bytes.
    const int digits[] = {0, 5, 8};
    std::vector<Bytes> byButton;
    {
        KeyScreen s(123'456'789, -7.5f);
        for (int digit : digits)
            QTest::mouseClick(Find<SpinButton>(*s.window, QStringLiteral("spnManualDigit(%1)").arg(digit))->DownButton(),
                              Qt::LeftButton);
        QTest::mouseClick(Find<SpinButton>(*s.window, "spnLevelDigit(2)")->UpButton(), Qt::LeftButton);
        byButton = s.rig.port.packets;
    }
    KeyScreen s(123'456'789, -7.5f);
    for (int digit : digits) {
        QTest::mouseClick(s.Cell('F', digit), Qt::LeftButton);
        EXPECT_EQ(s.Focused(), s.Cell('F', digit));
        QTest::keyClick(s.Focused(), Qt::Key_Down);
    }
    QTest::mouseClick(s.Cell('L', 2), Qt::LeftButton);
    EXPECT_EQ(s.Focused(), s.Cell('L', 2));
    QTest::keyClick(s.Focused(), Qt::Key_Up);
    EXPECT_EQ(s.rig.port.packets, byButton);
    EXPECT_EQ(s.Level(), Regional("02.5"));
    EXPECT_EQ(s.rig.settings.Get_Frequency(), 23'356'788);
}

TEST(Keyboard, TabGoesFromRowToRowEnteringAtTheMostSignificantDigit) {
    KeyScreen s;
    const std::size_t mark = s.Sent();
    // The window's first tab stop has the focus when it is shown.
    EXPECT_EQ(s.Focused(), s.Cell('F', 8));
    struct Step {
        char fromRow;
        int from;
        Qt::Key key;
        char toRow;
        int to;
    };
    for (Step step : {Step{'F', 8, Qt::Key_Tab, 'L', 2}, Step{'F', 3, Qt::Key_Tab, 'L', 2},
                      Step{'L', 0, Qt::Key_Tab, 'F', 8}, Step{'L', 1, Qt::Key_Backtab, 'F', 8},
                      Step{'F', 3, Qt::Key_Backtab, 'L', 2}}) {
        s.Cell(step.fromRow, step.from)->setFocus();
        QTest::keyClick(s.Focused(), step.key);
        EXPECT_EQ(s.Focused(), s.Cell(step.toRow, step.to)) << step.fromRow << step.from << " " << step.key;
    }
    EXPECT_EQ(s.Sent(), mark);
}

TEST(Keyboard, KeysThatArriveDuringAStepWaitForItAndKeepTheirOrder) {
    // Typed quickly, the figures arrive while the first is still being shown (the display
    // processes pending events at its end): each must act on the digit that has the focus
    // when its turn comes, one programming each, none inside another.
    KeyScreen s;
    s.Cell('F', 8)->setFocus();
    const std::size_t mark = s.Sent();
    for (int key : {Qt::Key_1, Qt::Key_4, Qt::Key_5, Qt::Key_Right, Qt::Key_2}) s.Post(key);
    QTest::qWait(50);
    EXPECT_EQ(s.rig.settings.Get_Frequency(), 145'020'000);
    EXPECT_EQ(s.Focused(), s.Cell('F', 3));
    std::string letters = s.rig.Letters(mark);
    std::erase(letters, 'P');
    EXPECT_EQ(letters, "NLNLNLNL");  // four programmings, each complete before the next

    // A held key: a repeat that arrives while a step is running waits for it, and further
    // repeats that arrive meanwhile are dropped, so nothing is left over after the release.
    const std::int32_t before = s.rig.settings.Get_Frequency();
    s.Cell('F', 0)->setFocus();
    for (int i = 0; i < 5; ++i) s.Post(Qt::Key_Up, true);
    QTest::qWait(50);
    EXPECT_EQ(s.rig.settings.Get_Frequency(), before + 2);
    // Repeats one at a time, as the platform sends them, are a step each.
    for (int i = 0; i < 5; ++i) {
        s.Post(Qt::Key_Up, true);
        QTest::qWait(5);
    }
    EXPECT_EQ(s.rig.settings.Get_Frequency(), before + 7);
}

TEST(Keyboard, TypedValues) {
    struct Row {
        char row;
        const char* typed;  // with the point standing for the user's decimal separator
        bool closes;
        const char* note;   // visible note, or "" for none
        std::int32_t frequency;
        const char* level;
    };
    const Row rows[] = {
        {'F', "145.5M", true, "", 145'500'000, "-07.5"},
        {'F', "433920 k", true, "limited to 250,000,000 Hz", 250'000'000, "-07.5"},
        {'F', "250.000001M", true, "limited to 250,000,000 Hz", 250'000'000, "-07.5"},
        {'F', "0.5 MHz", true, "limited to 1,000,000 Hz", 1'000'000, "-07.5"},
        {'F', "1e8", true, "", 100'000'000, "-07.5"},
        {'F', "12..3", false, "not a number", 2'000'000, "-07.5"},
        {'F', "M", false, "no number", 2'000'000, "-07.5"},
        {'F', "", false, "empty", 2'000'000, "-07.5"},
        {'L', "+17 dBm", true, "", 2'000'000, "17.0"},
        {'L', "-12.3", true, "", 2'000'000, "-12.3"},
        {'L', "-25", true, "limited to -20.0 dBm", 2'000'000, "-20.0"},
        {'L', "5 dB", false, "unknown unit \"dB\"", 2'000'000, "-07.5"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.row << " \"" << row.typed << "\"");
        KeyScreen s(2'000'000, -7.5f);
        DigitCell* cell = s.Cell(row.row, 1);
        cell->setFocus();
        QTest::keyClick(cell, row.row == 'F' ? Qt::Key_F : Qt::Key_L, Qt::ControlModifier);
        ValueEntry* entry = s.Entry(row.row);
        ASSERT_TRUE(entry->isVisible());
        ASSERT_EQ(s.Focused(), entry);
        EXPECT_TRUE(entry->hasSelectedText());  // typing replaces the value shown
        const std::size_t mark = s.Sent();
        QTest::keyClick(entry, Qt::Key_Backspace);
        QTest::keyClicks(entry, QString::fromStdString(Regional(row.typed)));
        QTest::keyClick(entry, Qt::Key_Return);

        EXPECT_EQ(entry->isVisible(), !row.closes);
        EXPECT_EQ(entry->Note()->isVisible(), *row.note != '\0');
        if (*row.note) {
            EXPECT_EQ(entry->Note()->text().toStdString(), Regional(row.note));
        }
        EXPECT_EQ(s.rig.settings.Get_Frequency(), row.frequency);
        EXPECT_EQ(s.Level(), Regional(row.level));
        if (row.closes) {
            EXPECT_EQ(s.Focused(), cell);  // back where it was
            // One programming: PLL 0, NCO (and PLL 1 where its choice changes), then the level.
            const std::string letters = s.rig.Letters(mark);
            if (row.row == 'F') {
                EXPECT_TRUE(letters == "PNL" || letters == "PNPL") << letters;
            } else {
                EXPECT_EQ(letters, "L");
            }
        } else {
            EXPECT_EQ(s.Sent(), mark);  // nothing for a text that is not a value
            EXPECT_EQ(s.Focused(), entry);
            EXPECT_EQ(entry->selectedText(), entry->text());
        }
    }
}

TEST(Keyboard, TypedValueEntryLeavesWithoutSending) {
    KeyScreen s(2'000'000, -7.5f);
    const std::size_t mark = s.Sent();
    DigitCell* cell = s.Cell('F', 4);
    // A double-click on a digit opens the entry too; Escape leaves it.
    QTest::mouseDClick(cell, Qt::LeftButton);
    ValueEntry* entry = s.Entry('F');
    ASSERT_TRUE(entry->isVisible());
    EXPECT_EQ(entry->text(), "2000000");
    QTest::keyClicks(entry, "5M");
    QTest::keyClick(entry, Qt::Key_Escape);
    EXPECT_FALSE(entry->isVisible());
    EXPECT_EQ(s.Focused(), cell);
    // So does a click on another digit.
    QTest::keyClick(cell, Qt::Key_L, Qt::ControlModifier);
    ASSERT_TRUE(s.Entry('L')->isVisible());
    QTest::keyClicks(s.Entry('L'), "3");
    QTest::mouseClick(s.Cell('F', 0), Qt::LeftButton);
    EXPECT_FALSE(s.Entry('L')->isVisible());
    EXPECT_EQ(s.Focused(), s.Cell('F', 0));
    EXPECT_EQ(s.Sent(), mark);
    EXPECT_EQ(s.rig.settings.Get_Frequency(), 2'000'000);
    // The note of a limited value goes after a moment.
    QTest::keyClick(s.Focused(), Qt::Key_F, Qt::ControlModifier);
    QTest::keyClicks(entry, "1G");
    QTest::keyClick(entry, Qt::Key_Enter);
    EXPECT_TRUE(entry->Note()->isVisible());
    EXPECT_TRUE(QTest::qWaitFor([&] { return entry->Note()->isHidden(); }, ValueEntry::kNoteMs + 2000));
}

// ---- accessibility ----

struct Accessible {
    QString value;
    QAccessible::Role role;
    QAccessibleInterface* iface;
};

// Every accessible object under `root`, by name.
void Walk(QAccessibleInterface* iface, std::multimap<QString, Accessible>& found) {
    if (!iface) return;
    found.insert({iface->text(QAccessible::Name), {iface->text(QAccessible::Value), iface->role(), iface}});
    for (int i = 0; i < iface->childCount(); ++i) Walk(iface->child(i), found);
}

// "name = value" of every value change announced while recording.
std::vector<std::string> announced;
void Record(QAccessibleEvent* event) {
    if (event->type() == QAccessible::ValueChanged)
        announced.push_back(event->accessibleInterface()->text(QAccessible::Name).toStdString() + " = " +
                            static_cast<QAccessibleValueChangeEvent*>(event)->value().toString().toStdString());
}

TEST(Keyboard, AccessibleNamesAndValues) {
    KeyScreen s(123'456'789, -5.0f);
    s.window->lock_timer_Timer();  // the status panels' texts
    std::multimap<QString, Accessible> found;
    Walk(QAccessible::queryAccessibleInterface(s.window.get()), found);

    const std::string dB01 = Regional("0.1 dB");
    struct Row {
        std::string name;
        std::string value;
    };
    const Row rows[] = {
        {"Frequency", "123,456,789 Hz"},
        {"Frequency, 100 MHz digit", "1"},
        {"Frequency, 1 kHz digit", "6"},
        {"Frequency, 1 Hz digit", "9"},
        {"Frequency, 100 MHz digit, spin button", "1"},
        {"Frequency, 100 MHz digit, up", ""},
        {"Frequency, 1 Hz digit, down", ""},
        {"Level", Regional("-5.0 dBm")},
        {"Level, 10 dB digit, minus", "0"},
        {"Level, 1 dB digit, minus", "5"},
        {"Level, " + dB01 + " digit, minus", "0"},
        {"Level, " + dB01 + " digit, spin button", "0"},
        {"Connection: Connected: Com 3:0", ""},
        {"PLL 0: Locked", ""},
        {"PLL 1: Locked", ""},
        {"Leveling: Leveled", ""},
    };
    for (const Row& row : rows) {
        // The headings "Frequency" and "Power Level" are objects of their own, without a value.
        auto [first, last] = found.equal_range(QString::fromStdString(row.name));
        std::vector<std::string> values;
        for (auto it = first; it != last; ++it)
            if (!it->second.value.isEmpty() || std::next(first) == last) values.push_back(it->second.value.toStdString());
        EXPECT_EQ(values, std::vector<std::string>{row.value}) << row.name;
    }
    // The digit that has the focus says so.
    s.Cell('F', 8)->setFocus();
    QAccessibleInterface* hundredMHz = found.find("Frequency, 100 MHz digit")->second.iface;
    EXPECT_TRUE(hundredMHz->state().focused);
    EXPECT_EQ(hundredMHz->role(), QAccessible::SpinBox);

    // A step is announced as a change of value, of the row and of each digit that changed.
    // Qt passes on such events only while an assistive tool listens: the test plays one.
    QPlatformAccessibility* platform = QGuiApplicationPrivate::platformIntegration()->accessibility();
    ASSERT_NE(platform, nullptr);
    platform->setActive(true);
    announced.clear();
    const QAccessible::UpdateHandler previous = QAccessible::installUpdateHandler(&Record);
    s.Cell('F', 0)->setFocus();
    QTest::keyClick(s.Focused(), Qt::Key_Up);  // 123,456,790
    s.Cell('L', 1)->setFocus();
    QTest::keyClick(s.Focused(), Qt::Key_Down);
    QAccessible::installUpdateHandler(previous);
    platform->setActive(false);
    EXPECT_EQ(s.rig.settings.Get_Frequency(), 123'456'790);
    EXPECT_EQ(s.Level(), Regional("-06.0"));
    const std::vector<std::string> expected = {"Frequency = 123456790", "Frequency, 1 Hz digit = 0",
                                               "Frequency, 10 Hz digit = 9", "Level = -6", "Level, 1 dB digit, minus = 6"};
    EXPECT_EQ(announced, expected);

    // An assistive tool may set the value; it goes the same way as a typed one.
    QAccessibleInterface* frequency = nullptr;
    for (auto [it, last] = found.equal_range("Frequency"); it != last; ++it)
        if (it->second.role == QAccessible::Grouping) frequency = it->second.iface;
    ASSERT_NE(frequency, nullptr);
    ASSERT_NE(frequency->valueInterface(), nullptr);
    EXPECT_EQ(frequency->valueInterface()->maximumValue().toDouble(), 250'000'000.0);
    const std::size_t mark = s.Sent();
    frequency->valueInterface()->setCurrentValue(145'500'000);
    EXPECT_EQ(s.rig.settings.Get_Frequency(), 145'500'000);
    EXPECT_EQ(s.rig.Letters(mark).substr(0, 2), "PN");
    EXPECT_EQ(s.rig.Letters(mark).back(), 'L');
    EXPECT_EQ(frequency->text(QAccessible::Value), "145,500,000 Hz");

    // Every control of the calibration dialog has a name.
    std::multimap<QString, Accessible> dialog;
    Walk(QAccessible::queryAccessibleInterface(s.rig.calibration.Window()), dialog);
    for (const char* name : {"Frequency correction, percent", "Amplitude offset, dBm", "All Calibration On",
                             "All Calibration Off", "OK", "Calibration State"})
        EXPECT_EQ(dialog.count(name), 1u) << name;
    EXPECT_EQ(dialog.find("Frequency correction, percent")->second.iface->text(QAccessible::Description).toStdString(),
              Regional("From -0.1 to +0.1 percent"));
    EXPECT_EQ(dialog.find("Amplitude offset, dBm")->second.iface->text(QAccessible::Description), "From -5 to +5 dBm");
    EXPECT_TRUE(dialog.find("OK")->second.iface->state().defaultButton);
}

// Changes told while recording, as "what: name": of the status panels' names, of any
// description and of any checked state.
std::vector<std::string> told;
void RecordTold(QAccessibleEvent* event) {
    const char* what = event->type() == QAccessible::NameChanged          ? "name"
                       : event->type() == QAccessible::DescriptionChanged ? "description"
                       : event->type() == QAccessible::StateChanged       ? "state"
                                                                          : nullptr;
    QAccessibleInterface* iface = event->accessibleInterface();
    if (!what || !iface) return;
    if (event->type() == QAccessible::NameChanged &&
        !(iface->parent() && iface->parent()->role() == QAccessible::StatusBar) &&
        !iface->text(QAccessible::Name).startsWith("Level, "))
        return;
    QString text = iface->text(QAccessible::Name);
    if (event->type() == QAccessible::DescriptionChanged) text += " = " + iface->text(QAccessible::Description);
    if (event->type() == QAccessible::StateChanged)
        text += iface->state().checked ? " = checked" : " = not checked";
    told.push_back(std::string(what) + ": " + text.toStdString());
}

TEST(Keyboard, StatusNotesAndTicksAreToldWhenTheyChange) {
    KeyScreen s(2'000'000, 0.0f);
    s.window->lock_timer_Timer();
    // As a screen reader does, the tree is read first: Qt makes the menu items' accessible
    // objects only when asked for them.
    std::multimap<QString, Accessible> found;
    Walk(QAccessible::queryAccessibleInterface(s.window.get()), found);
    QPlatformAccessibility* platform = QGuiApplicationPrivate::platformIntegration()->accessibility();
    ASSERT_NE(platform, nullptr);
    platform->setActive(true);
    const QAccessible::UpdateHandler previous = QAccessible::installUpdateHandler(&RecordTold);
    QAction* quiet = Find<QAction>(*s.window, "mnuQuiet");
    ValueEntry* entry = s.Entry('F');
    struct Row {
        const char* what;
        std::function<void()> act;
        std::vector<std::string> expected;
    };
    const std::vector<Row> rows = {
        {"a poll that finds PLL 0 unlocked",
         [&] {
             s.rig.statusReply = Bytes{0x53, 0x02, 0x01};
             s.window->lock_timer_Timer();
         },
         {"name: PLL 0: unLocked"}},
        {"a poll with nothing changed", [&] { s.window->lock_timer_Timer(); }, {}},
        {"the instrument silent",
         [&] {
             s.rig.statusReply.reset();
             s.window->lock_timer_Timer();
         },
         {"name: PLL 1: unLocked", "name: Leveling: unLeveled"}},
        {"quiet mode", [&] { quiet->trigger(); },
         {"state: Quiet Mode = checked", "name: PLL 0: Quiet Mode ON", "name: PLL 1", "name: Leveling"}},
        {"a typed text that is no value",
         [&] {
             s.Cell('F', 8)->setFocus();
             QTest::keyClick(s.Focused(), Qt::Key_F, Qt::ControlModifier);
             QTest::keyClicks(entry, "abc");
             QTest::keyClick(entry, Qt::Key_Enter);
         },
         {"description: Frequency entry = no number"}},
        {"a typed value beyond the limit",
         [&] {
             entry->selectAll();
             QTest::keyClicks(entry, "1G");
             QTest::keyClick(entry, Qt::Key_Enter);
         },
         // The box is described by its tool tip again; the note goes where the focus went.
         {"description: Frequency entry = 145.5M, 433920k, 1e8, 0.1G; Enter sets it, Escape leaves",
          "description: Frequency, 100 MHz digit = limited to 250,000,000 Hz",
          "description: Frequency = 250,000,000 Hz"}},
        {"the note going", [&] { QTest::qWait(ValueEntry::kNoteMs + 200); },
         {"description: Frequency, 100 MHz digit = Up/Down, 0-9, Ctrl+F to type a value"}},
        // The sign is in no digit: the level digits' names carry it.
        // The level's description gives it in the other units as well.
        {"a negative level", [&] { s.rig.tuner.Apply_Level(-7.5); },
         {"description: Level = " + Regional("minus 7.5 dBm, 99.5 dBuV, 94.3 mV"),
          "name: Level, " + Regional("0.1") + " dB digit, minus", "name: Level, 1 dB digit, minus",
          "name: Level, 10 dB digit, minus"}},
        {"the same sign", [&] { s.rig.tuner.Apply_Level(-6.5); },
         {"description: Level = " + Regional("minus 6.5 dBm, 100.5 dBuV, 106 mV")}},
        {"a positive level", [&] { s.rig.tuner.Apply_Level(2.5); },
         {"description: Level = " + Regional("2.5 dBm, 109.5 dBuV, 298 mV"),
          "name: Level, " + Regional("0.1") + " dB digit, plus", "name: Level, 1 dB digit, plus",
          "name: Level, 10 dB digit, plus"}},
        {"the same level again", [&] { s.rig.tuner.Apply_Level(2.5); }, {}},
    };
    for (const Row& row : rows) {
        told.clear();
        row.act();
        EXPECT_EQ(told, row.expected) << row.what;
    }
    QAccessible::installUpdateHandler(previous);
    platform->setActive(false);
}

}  // namespace
}  // namespace kestrane::test
