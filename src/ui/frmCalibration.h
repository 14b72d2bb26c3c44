// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The calibration dialog: the frequency correction in percent, the amplitude offset in
// dB and whether all calibration is on. Each box is checked when it loses the focus;
// OK stores the three values into the instrument settings and hides the dialog, which
// is never destroyed while the program runs, so its texts and option stay as the user
// left them.
//
// Controls carry their names as object names: "lblFreq", "medFreqError", "lblPercent",
// "Line1", "lblAmpl", "medAmplOffset", "lbldBm", "Line2", "fraCalState",
// "optCalState(0)", "optCalState(1)", "cmdOK".
#include <QDialog>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>

class QGroupBox;
class QLabel;
class QPushButton;
class QRadioButton;

namespace kestrane {

class InstrumentSettings;
class MaskedEdit;
class UserDialogs;

class frmCalibration : public QDialog {
    Q_OBJECT
public:
    static constexpr float kFrequencyErrorLimit = 0.1f;   // percent, either sign
    static constexpr float kAmplitudeOffsetLimit = 5.0f;  // dB, either sign

    // Creates the window and its controls hidden and runs the load steps: calibration on,
    // the frequency-correction box filled from the stored correction.
    frmCalibration(InstrumentSettings& settings, UserDialogs& dialogs, QWidget* parent = nullptr);
    ~frmCalibration() override;

    // -1 while "All Calibration On" is selected, else 0. Reads the option, not the
    // stored calibration state.
    std::int16_t Get_Cal_State() const;

    MaskedEdit* medFreqError() const { return medFreqError_; }
    MaskedEdit* medAmplOffset() const { return medAmplOffset_; }
    QRadioButton* optCalState(int index) const { return optCalState_.at(index); }
    QPushButton* cmdOK() const { return cmdOK_; }

    // Event handlers.
    void optCalState_Click(int index);
    void medFreqError_LostFocus();
    void medAmplOffset_LostFocus();
    void cmdOK_Click();

    // Esc and the window system's close request do nothing: OK is the only way out.
    void reject() override;

protected:
    // The option pair is one stop for Tab; an arrow key on it selects the other option.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct BoxCheck {
        MaskedEdit* box;
        float limit;
        const char* message;
        const char* title;
    };

    void Form_Load();
    // Tab stops at the selected option only; the other one still takes a click.
    void Option_Pair_Tab_Stop();
    BoxCheck FrequencyCheck() const;
    BoxCheck AmplitudeCheck() const;
    // The focus-loss check: an empty box becomes "0.0"; a value beyond the limits, or a
    // text that is not a number, gets the message, and the box its focus back with its
    // text selected. True when the value is accepted.
    bool Check_Box(const BoxCheck& check);
    void Refuse(const BoxCheck& check);
    // The box's text as a single-precision number; no value for a text that is not one.
    static std::optional<float> Box_Value(const MaskedEdit& box);

    InstrumentSettings& settings_;
    UserDialogs& dialogs_;
    // Set while a refusal shows its message and moves the focus back: the focus changes
    // that this causes must not start the other box's check.
    bool refusing_ = false;

    QLabel* lblFreq_;
    MaskedEdit* medFreqError_;
    QLabel* lblPercent_;
    QLabel* lblAmpl_;
    MaskedEdit* medAmplOffset_;
    QLabel* lbldBm_;
    QGroupBox* fraCalState_;
    std::array<QRadioButton*, 2> optCalState_{};
    QPushButton* cmdOK_;
};

// The calibration dialog as the rest of the program sees it: it exists from the start
// but creates its window only when first asked for the calibration state, which the
// main window does while it loads, after the stored correction has been applied.
class CalibrationDialog {
public:
    CalibrationDialog(InstrumentSettings& settings, UserDialogs& dialogs);
    ~CalibrationDialog();

    // Called once during start-up; creates nothing.
    void Initialize_Cal_State() {}
    // -1 while "All Calibration On" is selected, else 0. The first call creates the
    // window, hidden.
    std::int16_t Get_Cal_State();
    // Shows the dialog modally, centred on `owner`, and returns when OK has hidden it.
    void Show_Modal(QWidget* owner);

    // The window, or null before the first Get_Cal_State or Show_Modal.
    frmCalibration* Window() const { return window_.get(); }

private:
    frmCalibration& Loaded();

    InstrumentSettings& settings_;
    UserDialogs& dialogs_;
    std::unique_ptr<frmCalibration> window_;
};

}  // namespace kestrane
