// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/frmCalibration.h"

#include <QFrame>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QWindow>

#include <cmath>

#include "common/NumberText.h"
#include "common/Numbers.h"
#include "common/RuntimeError.h"
#include "common/UserDialogs.h"
#include "instrument/InstrumentSettings.h"
#include "ui/Accessibility.h"
#include "ui/MaskedEdit.h"
#include "ui/Placement.h"

namespace kestrane {

namespace {

constexpr int kWidth = 5208;   // twips
constexpr int kHeight = 4692;  // twips

const char* const kFreqText =
    "Set the frequency of the signal generator to some value, measure the actual frequency output. Enter the "
    "percentage value that the measured frequency differed from the set frequency.  Valid values are up to "
    "+/-0.1%. This value is remembered between Tavrel sessions.";
const char* const kAmplText =
    "Set the amplitude to some value, measure the actual output. Enter the offset value here that needs to be "
    "added (or subtracted) from the set value to make the set value equal the measured value. Valid values are "
    "up to +/- 5 dBm. This value is reset to zero between Tavrel sessions.";

QLabel* MakeLabel(QWidget* parent, const char* name, const QString& text) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(QLatin1String(name));
    return label;
}

QFrame* MakeLine(const Twips& tw, QWidget* parent, const char* name, int left, int right, int top) {
    auto* line = new QFrame(parent);
    line->setObjectName(QLatin1String(name));
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    const QPoint from = TwipsPoint(tw, left, top);
    line->setGeometry(from.x(), from.y() - 1, tw.X(right) - from.x(), 3);
    return line;
}

// What an empty box is filled with: zero with one decimal, written with the user's decimal
// separator so that the box reads it back as zero.
QString ZeroText() {
    return QString::fromStdString(FormatNumber(0.0, "0.0", RegionalDecimalSeparator()));
}

}  // namespace

frmCalibration::frmCalibration(InstrumentSettings& settings, UserDialogs& dialogs, QWidget* parent)
    : QDialog(parent), settings_(settings), dialogs_(dialogs) {
    setObjectName(QStringLiteral("frmCalibration"));
    const Twips tw(this);
    setWindowTitle(QStringLiteral("Calibration Setup"));
    // A fixed dialog border with a title but no close box, minimise or maximise button.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setFont(SansFont(8.25));
    setFixedSize(TwipsSize(tw, kWidth, kHeight));

    lblFreq_ = MakeLabel(this, "lblFreq", QLatin1String(kFreqText));
    lblFreq_->setWordWrap(true);
    lblFreq_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    lblFreq_->setGeometry(TwipsRect(tw, 120, 120, 3495, 1215));
    FitWrappedText(lblFreq_);

    medFreqError_ = new MaskedEdit(QStringLiteral("0.0000"), this);
    medFreqError_->setObjectName(QStringLiteral("medFreqError"));
    medFreqError_->setGeometry(TwipsRect(tw, 3840, 480, 735, 375));

    lblPercent_ = MakeLabel(this, "lblPercent", QStringLiteral("%"));
    lblPercent_->move(TwipsPoint(tw, 4800, 600));
    lblPercent_->adjustSize();

    MakeLine(tw, this, "Line1", 120, 5160, 1440);

    lblAmpl_ = MakeLabel(this, "lblAmpl", QLatin1String(kAmplText));
    lblAmpl_->setWordWrap(true);
    lblAmpl_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    lblAmpl_->setGeometry(TwipsRect(tw, 120, 1560, 3495, 1215));
    FitWrappedText(lblAmpl_);

    medAmplOffset_ = new MaskedEdit(QStringLiteral("0.00"), this);
    medAmplOffset_->setObjectName(QStringLiteral("medAmplOffset"));
    medAmplOffset_->setGeometry(TwipsRect(tw, 3840, 1920, 735, 375));
    // Each box is named with the unit shown beside it, and described with its limits.
    medFreqError_->setAccessibleName(QStringLiteral("Frequency correction, percent"));
    medFreqError_->setAccessibleDescription(
        QStringLiteral("From -%1 to +%1 percent").arg(QString::fromStdString(
            FormatNumber(kFrequencyErrorLimit, "0.0", RegionalDecimalSeparator()))));
    medAmplOffset_->setAccessibleName(QStringLiteral("Amplitude offset, dBm"));
    medAmplOffset_->setAccessibleDescription(QStringLiteral("From -5 to +5 dBm"));

    lbldBm_ = MakeLabel(this, "lbldBm", QStringLiteral("dBm"));
    lbldBm_->move(TwipsPoint(tw, 4680, 2040));
    lbldBm_->adjustSize();

    MakeLine(tw, this, "Line2", 120, 5160, 2880);

    fraCalState_ = new QGroupBox(QStringLiteral("Calibration State"), this);
    fraCalState_->setObjectName(QStringLiteral("fraCalState"));
    fraCalState_->setGeometry(TwipsRect(tw, 120, 3000, 4935, 975));
    const char* const optionTexts[2] = {"All Calibration Off", "All Calibration On"};
    const int optionLefts[2] = {600, 2520};
    for (int index = 0; index < 2; ++index) {
        auto* option = new QRadioButton(QLatin1String(optionTexts[index]), fraCalState_);
        option->setObjectName(IndexedName("optCalState", index));
        option->setGeometry(TwipsRect(tw, optionLefts[index], 360, 1575, 375));
        // Selecting an option, by the user or from code, runs its click handling.
        connect(option, &QRadioButton::toggled, this, [this, index](bool on) {
            if (on) optCalState_Click(index);
            Option_Pair_Tab_Stop();
        });
        option->installEventFilter(this);
        optCalState_[index] = option;
    }

    cmdOK_ = new QPushButton(QStringLiteral("&OK"), this);
    cmdOK_->setObjectName(QStringLiteral("cmdOK"));
    cmdOK_->setGeometry(TwipsRect(tw, 1920, 4080, 1215, 495));
    // Enter anywhere in the dialog presses OK; Escape leaves nothing: OK is the only way out.
    cmdOK_->setDefault(true);
    setAccessibleDescription(QStringLiteral("Enter or OK stores the values and closes. Escape does not close it."));
    // A click on OK leaves the focus where it is, so the focused box's check runs once,
    // from cmdOK_Click, rather than in the middle of the mouse press.
    cmdOK_->setFocusPolicy(Qt::TabFocus);
    connect(cmdOK_, &QPushButton::clicked, this, [this] { cmdOK_Click(); });

    connect(medFreqError_, &MaskedEdit::LostFocus, this, [this] { medFreqError_LostFocus(); });
    connect(medAmplOffset_, &MaskedEdit::LostFocus, this, [this] { medAmplOffset_LostFocus(); });

    // Screen readers meet the controls as they are read; the lines and the units beside
    // the boxes (said in the boxes' names) are left out.
    List_Children(this, QAccessible::Dialog, [this] {
        return QList<QWidget*>{lblFreq_, medFreqError_, lblAmpl_, medAmplOffset_, fraCalState_, cmdOK_};
    });

    setTabOrder(medFreqError_, medAmplOffset_);
    setTabOrder(medAmplOffset_, optCalState_[0]);
    setTabOrder(optCalState_[0], optCalState_[1]);
    setTabOrder(optCalState_[1], cmdOK_);

    Form_Load();
}

frmCalibration::~frmCalibration() = default;

void frmCalibration::Form_Load() {
    optCalState_Click(1);
    optCalState_[1]->setChecked(true);
    medFreqError_->SetText(
        QString::fromStdString(SingleText(settings_.Get_Frequency_Error(), RegionalDecimalSeparator())));
}

std::int16_t frmCalibration::Get_Cal_State() const {
    return optCalState_[1]->isChecked() ? kTrue : kFalse;
}

void frmCalibration::optCalState_Click(int index) {
    const bool on = index == 1;
    for (QWidget* control : std::initializer_list<QWidget*>{lblFreq_, medFreqError_, lblPercent_, lblAmpl_,
                                                            medAmplOffset_, lbldBm_})
        control->setEnabled(on);
}

frmCalibration::BoxCheck frmCalibration::FrequencyCheck() const {
    return {medFreqError_, kFrequencyErrorLimit, "Frequency correction must be within +/- 0.1%",
            "Frequency Correction Error"};
}

frmCalibration::BoxCheck frmCalibration::AmplitudeCheck() const {
    return {medAmplOffset_, kAmplitudeOffsetLimit, "Amplitude correction must be within +/-5 dBm",
            "Amplitude Offset Error"};
}

std::optional<float> frmCalibration::Box_Value(const MaskedEdit& box) {
    const std::optional<double> value = ParseNumber(box.Text().toStdString(), RegionalDecimalSeparator());
    if (!value) return std::nullopt;
    try {
        return ToSingle(*value);
    } catch (const RuntimeError&) {
        return std::nullopt;  // beyond the single-precision range
    }
}

void frmCalibration::Refuse(const BoxCheck& check) {
    refusing_ = true;
    dialogs_.ShowMessage(check.message, check.title, MessageIcon::Information);
    check.box->setFocus(Qt::OtherFocusReason);
    check.box->SelectAllText();
    refusing_ = false;
}

bool frmCalibration::Check_Box(const BoxCheck& check) {
    if (check.box->Text().isEmpty()) check.box->SetText(ZeroText());
    const std::optional<float> value = Box_Value(*check.box);
    // Single-precision comparisons, so the limits themselves are accepted.
    if (value && !(*value > check.limit || *value < -check.limit)) return true;
    Refuse(check);
    return false;
}

void frmCalibration::medFreqError_LostFocus() {
    if (!refusing_) Check_Box(FrequencyCheck());
}

void frmCalibration::medAmplOffset_LostFocus() {
    if (!refusing_) Check_Box(AmplitudeCheck());
}

void frmCalibration::cmdOK_Click() {
    // The box that holds the focus has not been checked yet: check it as if the focus
    // had moved to OK, and stay open when it is refused.
    QWidget* focused = focusWidget();
    if (focused == medFreqError_ && medFreqError_->isEnabled() && !Check_Box(FrequencyCheck())) return;
    if (focused == medAmplOffset_ && medAmplOffset_->isEnabled() && !Check_Box(AmplitudeCheck())) return;

    if (medAmplOffset_->Text().isEmpty()) medAmplOffset_->SetText(ZeroText());
    // Both texts must be numbers before anything is stored; the first box that is not
    // gets its focus-loss response and the dialog stays open.
    const std::optional<float> frequencyError = Box_Value(*medFreqError_);
    if (!frequencyError) {
        Refuse(FrequencyCheck());
        return;
    }
    const std::optional<float> amplitudeOffset = Box_Value(*medAmplOffset_);
    if (!amplitudeOffset) {
        Refuse(AmplitudeCheck());
        return;
    }

    settings_.Set_Amplitude_Offset(*amplitudeOffset);
    settings_.Set_Frequency_Error(*frequencyError);
    settings_.Set_Cal_State(optCalState_[1]->isChecked() ? kTrue : kFalse);
    accept();  // hides the dialog and ends its modal showing
}

void frmCalibration::reject() {}

void frmCalibration::Option_Pair_Tab_Stop() {
    for (QRadioButton* option : optCalState_)
        if (option) option->setFocusPolicy(option->isChecked() ? Qt::StrongFocus : Qt::ClickFocus);
}

bool frmCalibration::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress && (watched == optCalState_[0] || watched == optCalState_[1])) {
        switch (static_cast<QKeyEvent*>(event)->key()) {
        case Qt::Key_Left:
        case Qt::Key_Right:
        case Qt::Key_Up:
        case Qt::Key_Down: {
            // Two options: every arrow goes to the other one and selects it.
            QRadioButton* other = watched == optCalState_[0] ? optCalState_[1] : optCalState_[0];
            other->setChecked(true);
            other->setFocus(Qt::TabFocusReason);
            return true;
        }
        default:
            break;
        }
    }
    return QDialog::eventFilter(watched, event);
}

CalibrationDialog::CalibrationDialog(InstrumentSettings& settings, UserDialogs& dialogs)
    : settings_(settings), dialogs_(dialogs) {}

CalibrationDialog::~CalibrationDialog() = default;

frmCalibration& CalibrationDialog::Loaded() {
    if (!window_) window_ = std::make_unique<frmCalibration>(settings_, dialogs_);
    return *window_;
}

std::int16_t CalibrationDialog::Get_Cal_State() {
    return Loaded().Get_Cal_State();
}

void CalibrationDialog::Show_Modal(QWidget* owner) {
    frmCalibration& window = Loaded();
    if (owner) {
        // The dialog has no parent widget (it outlives any window that shows it), so it
        // is centred on its owner by hand and tied to it for the window manager, which
        // then keeps it above the owner and out of the task bar.
        const QRect ownerRect = owner->frameGeometry();
        window.move(ownerRect.center() - window.rect().center());
        window.winId();
        if (QWindow* handle = window.windowHandle()) handle->setTransientParent(owner->window()->windowHandle());
    }
    window.exec();
}

}  // namespace kestrane
