// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include "tests/ui/UiRig.h"
#include "ui/MaskedEdit.h"
#include "ui/QtUserDialogs.h"
#include "ui/frmCalibration.h"

namespace kestrane::test {
namespace {

// The exact texts of the two refusal boxes, shared by every test that checks a refused value.
const char* const kFrequencyMessage = "Frequency correction must be within +/- 0.1%";
const char* const kAmplitudeMessage = "Amplitude correction must be within +/-5 dBm";

// The fake dialogs record each box instead of showing it; stack is declared first, so calibration
// is built from its settings.
class CalibrationTest : public ::testing::Test {
protected:
    // The dialog as the main window's load leaves it: created by the first question for
    // the calibration state, then shown and active.
    frmCalibration& ShowDialog() {
        // The first state question creates the window, as the load does; later calls reuse that
        // window, so a test can show it again after OK hides it.
        calibration.Get_Cal_State();
        frmCalibration& dialog = *calibration.Window();
        dialog.show();
        dialog.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&dialog));
        return dialog;
    }
    // Dereferenced without a check: the name must be one of the dialog's boxes.
    MaskedEdit& Box(const char* name) { return *calibration.Window()->findChild<MaskedEdit*>(name); }
    // Types a new text into a box, as the user would after selecting the old one.
    void Type(MaskedEdit& box, const std::string& text) {
        box.setFocus();
        box.selectAll();
        QTest::keyClick(&box, Qt::Key_Delete);
        QTest::keyClicks(&box, QString::fromStdString(text));
    }
    void ClickOK() { QTest::mouseClick(calibration.Window()->cmdOK(), Qt::LeftButton); }

    InstrumentStack stack;
    CalibrationDialog calibration{stack.settings, stack.dialogs};
};

// Initialize_Cal_State alone leaves the window uncreated; the first Get_Cal_State creates it,
// hidden, and answers kTrue.
TEST_F(CalibrationTest, FirstStateQuestionCreatesTheDialogHiddenWithTheStoredCorrection) {
    struct Case {
        float stored;
        const char* text;
        const char* display;
    };
    // Text() keeps the stored correction in short form, 0.05 or -0.1, while the shown text has
    // four decimals, 0.0500; the amplitude box starts empty.
    for (Case c : {Case{0.05f, "0.05", "0.0500"}, Case{0.0f, "0", "0.0000"}, Case{-0.1f, "-0.1", "-0.1000"}}) {
        InstrumentStack rig;
        rig.settings.Set_Frequency_Error(c.stored);
        CalibrationDialog dialog(rig.settings, rig.dialogs);
        dialog.Initialize_Cal_State();
        EXPECT_EQ(dialog.Window(), nullptr);

        EXPECT_EQ(dialog.Get_Cal_State(), kTrue);
        frmCalibration* window = dialog.Window();
        ASSERT_NE(window, nullptr);
        EXPECT_FALSE(window->isVisible());
        EXPECT_EQ(window->windowTitle(), "Calibration Setup");
        // The window offers no close button; the Escape test shows that close requests are refused
        // as well.
        EXPECT_FALSE(window->windowFlags() & Qt::WindowCloseButtonHint);
        EXPECT_EQ(window->medFreqError()->Text().toStdString(), Regional(c.text));
        EXPECT_EQ(window->medFreqError()->text().toStdString(), Regional(c.display));
        EXPECT_EQ(window->medAmplOffset()->Text(), "");
        EXPECT_TRUE(window->optCalState(1)->isChecked());
        for (const char* name : {"lblFreq", "medFreqError", "lblPercent", "lblAmpl", "medAmplOffset", "lbldBm"})
            EXPECT_TRUE(window->findChild<QWidget*>(name)->isEnabled()) << name;
    }
}

TEST_F(CalibrationTest, BoxShowsItsTextWhileFocusedAndTheFormatOtherwise) {
    frmCalibration& dialog = ShowDialog();
    MaskedEdit& amplitude = Box("medAmplOffset");
    struct Case {
        const char* text;
        const char* display;
    };
    // Unfocused, the amplitude box shows two decimals: 1.5 becomes 1.50, -5 becomes -5.00 and 1e-1
    // becomes 0.10; a text that is not a number, or an empty one, is shown as typed, and Text()
    // returns exactly what was set in every case.
    for (Case c : {Case{"1.5", "1.50"}, Case{"-5", "-5.00"}, Case{"1e-1", "0.10"}, Case{"abc", "abc"}, Case{"", ""}}) {
        const QString text = QString::fromStdString(Regional(c.text));
        amplitude.SetText(text);
        EXPECT_EQ(amplitude.text().toStdString(), Regional(c.display)) << c.text;
        EXPECT_EQ(amplitude.Text(), text);
    }
    amplitude.SetText(QString::fromStdString(Regional("1.5")));
    // Focus brings back the raw text; moving the focus to an option restores the format.
    amplitude.setFocus();
    EXPECT_EQ(amplitude.text().toStdString(), Regional("1.5"));
    dialog.optCalState(1)->setFocus();
    EXPECT_EQ(amplitude.text().toStdString(), Regional("1.50"));
}

TEST_F(CalibrationTest, FocusLossChecksEachBox) {
    // shown: what the box shows afterwards, its format when the focus has gone, the typed
    // text while it is back in the box. An empty box becomes zero in the user's format.
    struct Case {
        const char* box;
        const char* typed;
        bool accepted;
        const char* textAfter;
        const char* shown;
    };
    // Limits are inclusive: 0.1 and -0.1 pass for frequency and 5 and -5 for amplitude, while
    // 0.11, -0.2 and 5.01 fail; a lone sign or point is not a number, and an empty box becomes 0.0
    // and is accepted.
    const Case cases[] = {
        {"medFreqError", "", true, "0.0", "0.0000"},       {"medFreqError", "0.1", true, "0.1", "0.1000"},
        {"medFreqError", "-0.1", true, "-0.1", "-0.1000"}, {"medFreqError", "0.11", false, "0.11", "0.11"},
        {"medFreqError", "-0.2", false, "-0.2", "-0.2"},   {"medFreqError", "abc", false, "abc", "abc"},
        {"medFreqError", "-", false, "-", "-"},            {"medFreqError", ".", false, ".", "."},
        {"medAmplOffset", "5", true, "5", "5.00"},         {"medAmplOffset", "-5", true, "-5", "-5.00"},
        {"medAmplOffset", "", true, "0.0", "0.00"},        {"medAmplOffset", "5.01", false, "5.01", "5.01"},
        {"medAmplOffset", "x5", false, "x5", "x5"},
    };
    frmCalibration& dialog = ShowDialog();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.box) + " '" + c.typed + "'");
        stack.dialogs.shown.clear();
        MaskedEdit& box = Box(c.box);
        const std::string typed = Regional(c.typed);
        Type(box, typed);
        // Tab moves the focus away, which runs the box's focus-loss check.
        QTest::keyClick(&box, Qt::Key_Tab);

        EXPECT_EQ(box.Text().toStdString(), Regional(c.textAfter));
        EXPECT_EQ(box.text().toStdString(), Regional(c.shown));
        if (c.accepted) {
            EXPECT_TRUE(stack.dialogs.shown.empty());
            EXPECT_NE(QApplication::focusWidget(), &box);
        } else {
            ASSERT_EQ(stack.dialogs.shown.size(), 1u);
            const bool frequency = std::string(c.box) == "medFreqError";
            EXPECT_EQ(stack.dialogs.shown[0].text, frequency ? kFrequencyMessage : kAmplitudeMessage);
            EXPECT_EQ(stack.dialogs.shown[0].title, frequency ? "Frequency Correction Error" : "Amplitude Offset Error");
            EXPECT_EQ(stack.dialogs.shown[0].icon, MessageIcon::Information);
            EXPECT_EQ(QApplication::focusWidget(), &box);
            // The refused text is selected whole, ready to be typed over.
            EXPECT_EQ(box.selectedText().toStdString(), typed);
        }
        // Leave the box with a good text before the next case.
        Type(box, "0");
        dialog.cmdOK()->setFocus();
    }
    // Nothing is stored by the checks.
    EXPECT_EQ(stack.settings.Get_Frequency_Error(), 0.0f);
    EXPECT_EQ(stack.settings.Amplitude_Offset(), 0.0f);
}

TEST_F(CalibrationTest, RefusalThatMovesTheFocusBackDoesNotCheckTheOtherBox) {
    frmCalibration& dialog = ShowDialog();
    // SetText fills the box without focusing it, so no check has run on it yet.
    dialog.medAmplOffset()->SetText("x");  // bad too, but the user has not left it
    Type(*dialog.medFreqError(), Regional("0.11"));
    QTest::keyClick(dialog.medFreqError(), Qt::Key_Tab);  // the focus reaches the amplitude box, then comes back

    ASSERT_EQ(stack.dialogs.shown.size(), 1u);
    EXPECT_EQ(stack.dialogs.shown[0].text, kFrequencyMessage);
    EXPECT_EQ(QApplication::focusWidget(), dialog.medFreqError());
    // Only one message: the amplitude box, though bad and briefly focused, is not checked while
    // the refusal pulls the focus back, and it keeps its text.
    EXPECT_EQ(dialog.medAmplOffset()->Text(), "x");
}

TEST(Calibration, RealMessageBoxShowsOnceAndTheFocusReturns) {
    // A real box takes the activation away from the dialog and gives it back later, so
    // the focus is put back while the dialog is not yet active again: the selection must
    // wait for the focus to arrive.
    InstrumentStack stack;
    // Real Qt message boxes, not the fakes, so activation really moves to the box.
    QtUserDialogs boxes;
    CalibrationDialog calibration(stack.settings, boxes);
    calibration.Get_Cal_State();
    frmCalibration& dialog = *calibration.Window();
    dialog.show();
    dialog.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    dialog.medAmplOffset()->SetText("x");

    QStringList seen;
    QTimer answer;
    // Every 10 ms, the active modal message box, if there is one, has its text recorded and is
    // accepted, standing in for the user pressing OK.
    QObject::connect(&answer, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            seen << box->text();
            box->accept();
        }
    });
    answer.start(10);
    dialog.medFreqError()->setFocus();
    dialog.medFreqError()->selectAll();
    QTest::keyClicks(dialog.medFreqError(), QString::fromStdString(Regional("0.11")));
    // The Tab triggers the frequency check, whose refusal opens a real box that the timer catches.
    QTest::keyClick(dialog.medFreqError(), Qt::Key_Tab);
    QTest::qWait(100);  // any further box would show up here
    answer.stop();
    // The window manager gives the activation back once the box has gone.
    dialog.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));

    EXPECT_EQ(seen, QStringList{kFrequencyMessage});
    EXPECT_EQ(QApplication::focusWidget(), dialog.medFreqError());
    EXPECT_EQ(dialog.medFreqError()->Text().toStdString(), Regional("0.11"));
    // The selection is applied once the focus has actually come back, not while the dialog was
    // still inactive.
    EXPECT_EQ(dialog.medFreqError()->selectedText().toStdString(), Regional("0.11"));
    EXPECT_EQ(dialog.medAmplOffset()->Text(), "x");
    dialog.hide();
}

TEST_F(CalibrationTest, OkStoresTheThreeValuesAndHides) {
    stack.settings.Set_Frequency_Error(0.05f);
    stack.settings.Set_Amplitude_Offset(3.0f);
    frmCalibration& dialog = ShowDialog();
    ClickOK();
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_TRUE(stack.dialogs.shown.empty());
    // The amplitude box, never visited, becomes "0.0" and the offset 0.
    EXPECT_EQ(dialog.medAmplOffset()->Text().toStdString(), Regional("0.0"));
    EXPECT_EQ(stack.settings.Amplitude_Offset(), 0.0f);
    // The frequency box held 0.05 from the stored value, which parses back to the same float.
    EXPECT_EQ(stack.settings.Get_Frequency_Error(), 0.05f);
    EXPECT_EQ(stack.settings.Cal_State(), kTrue);

    // The second showing reuses the dialog, so the reference from the first call is still valid.
    ShowDialog();
    Type(*dialog.medAmplOffset(), Regional("-2.5"));
    Type(*dialog.medFreqError(), Regional("-0.03"));  // leaving the amplitude box checks it
    ClickOK();                                          // the focused box is checked first
    EXPECT_FALSE(dialog.isVisible());
    // -2.5 and -0.03 parse to the same floats as these literals, so the exact comparison is
    // meaningful.
    EXPECT_EQ(stack.settings.Amplitude_Offset(), -2.5f);
    EXPECT_EQ(stack.settings.Get_Frequency_Error(), -0.03f);
}

TEST_F(CalibrationTest, CalibrationOffDisablesTheBoxesAndSurvivesTheNextShowing) {
    stack.settings.Set_Frequency_Error(0.05f);
    frmCalibration& dialog = ShowDialog();
    // Option 0 turns calibration off, disabling both boxes along with their labels and units.
    QTest::mouseClick(dialog.optCalState(0), Qt::LeftButton);
    for (const char* name : {"lblFreq", "medFreqError", "lblPercent", "lblAmpl", "medAmplOffset", "lbldBm"})
        EXPECT_FALSE(dialog.findChild<QWidget*>(name)->isEnabled()) << name;
    EXPECT_EQ(calibration.Get_Cal_State(), kFalse);  // the option, before anything is stored
    // The stored state changes only when OK is pressed.
    EXPECT_EQ(stack.settings.Cal_State(), kTrue);

    ClickOK();
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(stack.settings.Cal_State(), kFalse);
    // The disabled boxes' texts are stored all the same.
    EXPECT_EQ(stack.settings.Get_Frequency_Error(), 0.05f);
    // The amplitude box, left empty, is stored as 0.
    EXPECT_EQ(stack.settings.Amplitude_Offset(), 0.0f);

    ShowDialog();
    // The stored off state shows again on the next showing, with the boxes still disabled.
    EXPECT_TRUE(dialog.optCalState(0)->isChecked());
    EXPECT_FALSE(dialog.medFreqError()->isEnabled());
    EXPECT_FALSE(dialog.medAmplOffset()->isEnabled());
    QTest::mouseClick(dialog.optCalState(1), Qt::LeftButton);
    EXPECT_TRUE(dialog.medAmplOffset()->isEnabled());
    EXPECT_EQ(calibration.Get_Cal_State(), kTrue);
}

TEST_F(CalibrationTest, OkWithATextThatIsNotANumberStoresNothing) {
    struct Case {
        const char* frequency;
        const char* amplitude;
        const char* badBox;
    };
    // In the third case both boxes are bad but the frequency box is reported, so it is checked
    // first and only one box appears.
    for (Case c : {Case{"abc", "1", "medFreqError"}, Case{"0.01", "-", "medAmplOffset"},
                   Case{".", "x", "medFreqError"}}) {
        SCOPED_TRACE(std::string(c.frequency) + " / " + c.amplitude);
        InstrumentStack rig;
        rig.settings.Set_Frequency_Error(0.02f);
        rig.settings.Set_Amplitude_Offset(1.0f);
        rig.settings.Set_Cal_State(kFalse);  // the option says on: a store would show
        CalibrationDialog owner(rig.settings, rig.dialogs);
        owner.Get_Cal_State();
        frmCalibration& dialog = *owner.Window();
        dialog.show();
        dialog.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
        // The focus sits on OK and the texts are set without focusing the boxes, so only OK's own
        // checks see the bad values.
        dialog.cmdOK()->setFocus();
        dialog.medFreqError()->SetText(QString::fromStdString(Regional(c.frequency)));
        dialog.medAmplOffset()->SetText(QString::fromStdString(Regional(c.amplitude)));

        QTest::mouseClick(dialog.cmdOK(), Qt::LeftButton);
        // The dialog stays open, the bad box gets the focus, and none of the three values is
        // stored.
        EXPECT_TRUE(dialog.isVisible());
        ASSERT_EQ(rig.dialogs.shown.size(), 1u);
        const bool frequency = std::string(c.badBox) == "medFreqError";
        EXPECT_EQ(rig.dialogs.shown[0].text, frequency ? kFrequencyMessage : kAmplitudeMessage);
        EXPECT_EQ(QApplication::focusWidget(), dialog.findChild<MaskedEdit*>(c.badBox));
        EXPECT_EQ(rig.settings.Get_Frequency_Error(), 0.02f);
        EXPECT_EQ(rig.settings.Amplitude_Offset(), 1.0f);
        EXPECT_EQ(rig.settings.Cal_State(), kFalse);
        dialog.hide();
    }
}

TEST_F(CalibrationTest, OkChecksTheFocusedBoxFirstAndStaysOpenWhenItIsRefused) {
    frmCalibration& dialog = ShowDialog();
    // 0.5 is outside the 0.1 percent limit; it is typed but the box is not left, so OK must check
    // the focused box first.
    Type(*dialog.medFreqError(), Regional("0.5"));
    ClickOK();
    EXPECT_TRUE(dialog.isVisible());
    ASSERT_EQ(stack.dialogs.shown.size(), 1u);
    EXPECT_EQ(stack.dialogs.shown[0].text, kFrequencyMessage);
    EXPECT_EQ(stack.settings.Get_Frequency_Error(), 0.0f);
    dialog.hide();
}

TEST_F(CalibrationTest, OptionPairIsOneTabStopAndArrowsSelect) {
    frmCalibration& dialog = ShowDialog();
    QRadioButton* off = dialog.optCalState(0);
    QRadioButton* on = dialog.optCalState(1);
    dialog.medAmplOffset()->SetText("1");  // a value in every locale: the box's check lets the focus go
    dialog.medAmplOffset()->setFocus();
    QTest::keyClick(dialog.medAmplOffset(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), on);  // the selected option, not the first

    struct Step {
        Qt::Key key;
        QRadioButton* selected;
    };
    // With two options, every arrow moves to the other one, wrapping at either end, and selects it
    // as the focus moves: Left and Right, Down and Up, then Right from on back to off.
    for (Step step : {Step{Qt::Key_Left, off}, Step{Qt::Key_Right, on}, Step{Qt::Key_Down, off}, Step{Qt::Key_Up, on},
                      Step{Qt::Key_Right, off}}) {
        QTest::keyClick(QApplication::focusWidget(), step.key);
        EXPECT_TRUE(step.selected->isChecked()) << step.key;
        EXPECT_EQ(QApplication::focusWidget(), step.selected) << step.key;
    }
    // "All Calibration Off" is selected: the correction boxes follow it.
    EXPECT_FALSE(dialog.medFreqError()->isEnabled());
    EXPECT_EQ(dialog.Get_Cal_State(), kFalse);

    // Tab leaves the pair straight for OK, and Backtab returns to the checked option, off.
    QTest::keyClick(off, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), dialog.cmdOK());
    QTest::keyClick(dialog.cmdOK(), Qt::Key_Backtab);
    EXPECT_EQ(QApplication::focusWidget(), off);
    // A click still reaches the option that is not a tab stop.
    QTest::mouseClick(on, Qt::LeftButton);
    EXPECT_TRUE(on->isChecked());
    EXPECT_TRUE(dialog.medFreqError()->isEnabled());
    // Changing options sends nothing to the instrument's port.
    EXPECT_TRUE(stack.port.packets.empty());
}

TEST_F(CalibrationTest, EnterPressesOkFromAnyControl) {
    frmCalibration& dialog = ShowDialog();
    // OK is the default button, so Enter anywhere in the dialog presses it.
    EXPECT_TRUE(dialog.cmdOK()->isDefault());
    // From a box, its check first; a refused value keeps the dialog open.
    Type(*dialog.medFreqError(), Regional("0.5"));
    // 0.5 is refused: one box appears and nothing is stored.
    QTest::keyClick(dialog.medFreqError(), Qt::Key_Return);
    EXPECT_TRUE(dialog.isVisible());
    ASSERT_EQ(stack.dialogs.shown.size(), 1u);
    Type(*dialog.medFreqError(), Regional("0.02"));
    // The keypad Enter works as Return does; 0.02 passes and is stored.
    QTest::keyClick(dialog.medFreqError(), Qt::Key_Enter);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(stack.settings.Get_Frequency_Error(), 0.02f);
    // From an option.
    ShowDialog();
    dialog.optCalState(1)->setFocus();
    QTest::keyClick(dialog.optCalState(1), Qt::Key_Return);
    EXPECT_FALSE(dialog.isVisible());
}

TEST_F(CalibrationTest, EscapeAndCloseRequestsDoNotLeaveTheDialog) {
    frmCalibration& dialog = ShowDialog();
    // Escape, which usually rejects a dialog, leaves this one open, and close() reports the
    // refusal by returning false.
    QTest::keyClick(&dialog, Qt::Key_Escape);
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_FALSE(dialog.close());
    EXPECT_TRUE(dialog.isVisible());
    // hide() is the only way out here, and it leaves the window hidden for cleanup.
    dialog.hide();
}

}  // namespace
}  // namespace kestrane::test
