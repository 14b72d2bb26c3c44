#include "ui/frmMain.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QTimer>
#include <QWheelEvent>

#include <cmath>
#include <exception>

#include "common/NumberText.h"
#include "common/Numbers.h"
#include "common/RuntimeError.h"
#include "common/UserDialogs.h"
#include "instrument/TavrelHardware.h"
#include "ui/PanelStatusBar.h"
#include "ui/SpinButton.h"
#include "ui/Placement.h"
#include "ui/frmAbout.h"
#include "ui/frmCalibration.h"

namespace kestrane {

namespace {

// Client area below the menu bar and above the status bar: the frame with a margin of
// 120 twips on every side.
constexpr int kClientWidth = 7212;  // twips
constexpr int kClientHeight = 120 + 4455 + 120;

// Left edges of the frequency digits, by index 0..8 (weight 10^index Hz).
constexpr std::array<int, frmMain::kFrequencyDigits> kDigitLefts = {5580, 5220, 4860, 4380, 4020,
                                                                    3660, 3180, 2820, 2460};
// Left edges of the level spin buttons, by index 0..2 (tenths, units, tens).
constexpr std::array<int, frmMain::kLevelDigits> kLevelSpinLefts = {3360, 2880, 2520};

QLabel* MakeLabel(QWidget* parent, const char* name, const QString& text, const QFont& font) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(QLatin1String(name));
    label->setFont(font);
    return label;
}

// A label that takes the size of its text, at a given place.
QLabel* MakeSizedLabel(const Twips& tw, QWidget* parent, const char* name, const QString& text, const QFont& font,
                       int left, int top) {
    QLabel* label = MakeLabel(parent, name, text, font);
    label->move(TwipsPoint(tw, left, top));
    label->adjustSize();
    return label;
}

QLabel* MakePlacedLabel(QWidget* parent, const char* name, const QString& text, const QFont& font, QRect twips,
                        Qt::Alignment alignment) {
    QLabel* label = MakeLabel(parent, name, text, font);
    label->setGeometry(twips);
    label->setAlignment(alignment);
    return label;
}

// Counts a running apply for as long as it lives.
class ApplyScope {
public:
    explicit ApplyScope(int& depth) : depth_(depth) { ++depth_; }
    ~ApplyScope() { --depth_; }
    ApplyScope(const ApplyScope&) = delete;
    ApplyScope& operator=(const ApplyScope&) = delete;

private:
    int& depth_;
};

// 10^power, exactly, for the small powers the digits use.
double PowerOfTen(int power) {
    return std::pow(10.0, power);
}

}  // namespace

frmMain::frmMain(TavrelHardware& hardware, CalibrationDialog& calibration, UserDialogs& dialogs,
                 SystemInfoLauncher& systemInfo, std::function<void()> endProgram, QWidget* parent)
    : QMainWindow(parent),
      hardware_(hardware),
      calibration_(calibration),
      dialogs_(dialogs),
      systemInfo_(systemInfo),
      endProgram_(std::move(endProgram)) {
    setObjectName(QStringLiteral("frmMain"));
    setWindowTitle(QStringLiteral("Morvane - Kestrane - Manual Control Program"));
    // Fixed single border: minimise and close, no maximise.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    setFont(SansFont(8.25));

    Build_Controls();
    Build_Menus();

    sbStatus_ = new PanelStatusBar(this);
    sbStatus_->setObjectName(QStringLiteral("sbStatus"));
    setStatusBar(sbStatus_);
    const char* const initialPanels[] = {"Connected", "PLL0", "PLL2", "Leveled"};
    for (int panel = 1; panel <= PanelStatusBar::kPanels; ++panel)
        sbStatus_->SetPanelText(panel, QLatin1String(initialPanels[panel - 1]));

    // Not resizable: the window keeps the size its contents need.
    layout()->setSizeConstraint(QLayout::SetFixedSize);
    adjustSize();
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());

    lock_timer_ = new QTimer(this);
    lock_timer_->setObjectName(QStringLiteral("lock_timer"));
    lock_timer_->setInterval(kTimerIntervalMs);
    connect(lock_timer_, &QTimer::timeout, this, [this] { lock_timer_Timer(); });
    lock_timer_->start();

    Form_Load();
}

frmMain::~frmMain() = default;

void frmMain::Build_Controls() {
    const Twips tw(this);
    auto* client = new QWidget(this);
    client->setFixedSize(TwipsSize(tw, kClientWidth, kClientHeight));
    setCentralWidget(client);

    fraManual_ = new QGroupBox(QStringLiteral("Manual Control"), client);
    fraManual_->setObjectName(QStringLiteral("fraManual"));
    fraManual_->setGeometry(TwipsRect(tw, 120, 120, 6975, 4455));

    const QFont heading = SansFont(13.8, true);
    const QFont big = SansFont(24, true);

    MakeSizedLabel(tw, fraManual_, "Label11", QStringLiteral("Frequency"), heading, 240, 840);
    for (int k = 0; k < kFrequencyDigits; ++k) {
        QLabel* digit = MakePlacedLabel(fraManual_, "", QStringLiteral("1"), big,
                                        TwipsRect(tw, kDigitLefts[k], 450, 375, 555), Qt::AlignHCenter | Qt::AlignTop);
        digit->setObjectName(IndexedName("lblManualFrequencyDigit", k));
        digit->installEventFilter(this);
        lblManualFrequencyDigit_[k] = digit;

        auto* spin = new SpinButton(k, fraManual_);
        spin->setObjectName(IndexedName("spnManualDigit", k));
        spin->setGeometry(TwipsRect(tw, kDigitLefts[k], 1170, 375, 615));
        connect(spin, &SpinButton::SpinUp, this, [this](int index) { spnManualDigit_SpinUp(index); });
        connect(spin, &SpinButton::SpinDown, this, [this](int index) { spnManualDigit_SpinDown(index); });
        spnManualDigit_[k] = spin;
    }
    MakePlacedLabel(fraManual_, "Label3", QStringLiteral(","), big, TwipsRect(tw, 3540, 450, 135, 495), Qt::AlignLeft);
    MakePlacedLabel(fraManual_, "Label2", QStringLiteral(","), big, TwipsRect(tw, 4740, 450, 135, 495), Qt::AlignLeft);
    MakePlacedLabel(fraManual_, "Label1", QStringLiteral("Hz"), big, TwipsRect(tw, 6000, 480, 735, 495),
                    Qt::AlignHCenter | Qt::AlignTop);

    MakeSizedLabel(tw, fraManual_, "Label10", QStringLiteral("Power Level"), heading, 240, 2760);
    lblManualLevelDisplay_ = MakePlacedLabel(fraManual_, "lblManualLevelDisplay", QStringLiteral("-12.3"), big,
                                             TwipsRect(tw, 2400, 2520, 1215, 555), Qt::AlignRight | Qt::AlignTop);
    lblManualLevelDisplay_->installEventFilter(this);
    MakePlacedLabel(fraManual_, "Label7", QStringLiteral("dBm"), big, TwipsRect(tw, 3840, 2520, 1095, 495),
                    Qt::AlignLeft | Qt::AlignTop);
    for (int i = 0; i < kLevelDigits; ++i) {
        auto* spin = new SpinButton(i, fraManual_);
        spin->setObjectName(IndexedName("spnLevelDigit", i));
        spin->setGeometry(TwipsRect(tw, kLevelSpinLefts[i], 3120, 375, 615));
        connect(spin, &SpinButton::SpinUp, this, [this](int index) { spnLevelDigit_SpinUp(index); });
        connect(spin, &SpinButton::SpinDown, this, [this](int index) { spnLevelDigit_SpinDown(index); });
        spnLevelDigit_[i] = spin;
    }

    lblLevelDac_ = MakePlacedLabel(fraManual_, "lblLevelDac", QStringLiteral("LblLevelDac"), font(),
                                   TwipsRect(tw, 4440, 3240, 2295, 375), Qt::AlignLeft | Qt::AlignTop);
    lblUncalibrated_ = MakePlacedLabel(
        fraManual_, "lblUncalibrated",
        QStringLiteral("Uncalibrated - Frequency and Amplitude corrections no longer apply."), SansFont(9.6, true),
        TwipsRect(tw, 960, 3840, 4965, 480), Qt::AlignHCenter | Qt::AlignTop);
    lblUncalibrated_->setWordWrap(true);
    FitWrappedText(lblUncalibrated_);
    QPalette red = lblUncalibrated_->palette();
    red.setColor(QPalette::WindowText, Qt::red);
    lblUncalibrated_->setPalette(red);
}

void frmMain::Build_Menus() {
    QMenu* mnuMode = menuBar()->addMenu(QStringLiteral("&Mode"));
    mnuMode->setObjectName(QStringLiteral("mnuMode"));
    mnuSpurAvoidance_ = mnuMode->addAction(QStringLiteral("&Spur Avoidance"));
    mnuSpurAvoidance_->setObjectName(QStringLiteral("mnuSpurAvoidance"));
    mnuSpurAvoidance_->setCheckable(true);
    mnuSpurAvoidance_->setChecked(true);  // spur avoidance starts on, as the settings do
    connect(mnuSpurAvoidance_, &QAction::triggered, this, [this] { mnuSpurAvoidance_Click(); });
    mnuQuiet_ = mnuMode->addAction(QStringLiteral("&Quiet Mode"));
    mnuQuiet_->setObjectName(QStringLiteral("mnuQuiet"));
    mnuQuiet_->setCheckable(true);
    connect(mnuQuiet_, &QAction::triggered, this, [this] { mnuQuiet_Click(); });
    mnuRemote_ = mnuMode->addAction(QStringLiteral("&Remote Control"));
    mnuRemote_->setObjectName(QStringLiteral("mnuRemote"));
    mnuRemote_->setCheckable(true);
    connect(mnuRemote_, &QAction::triggered, this, [this] { mnuRemote_Click(); });

    QMenu* mnuTopCalibrate = menuBar()->addMenu(QStringLiteral("&Calibrate"));
    mnuTopCalibrate->setObjectName(QStringLiteral("mnuTopCalibrate"));
    mnuCalibrate_ = mnuTopCalibrate->addAction(QStringLiteral("Go to calibration screen..."));
    mnuCalibrate_->setObjectName(QStringLiteral("mnuCalibrate"));
    connect(mnuCalibrate_, &QAction::triggered, this, [this] { mnuCalibrate_Click(); });

    // About is a command on the menu bar itself, not a menu.
    mnuAbout_ = menuBar()->addAction(QStringLiteral("&About"));
    mnuAbout_->setObjectName(QStringLiteral("mnuAbout"));
    connect(mnuAbout_, &QAction::triggered, this, [this] { mnuAbout_Click(); });
}

void frmMain::Form_Load() {
    const InstrumentSettings& settings = hardware_.Settings();
    sbStatus_->SetPanelText(1, QStringLiteral(" Connected: Com %1:%2")
                                   .arg(QString::fromStdString(PlainText(settings.Get_Comm_Port())),
                                        QString::fromStdString(PlainText(settings.Get_Device_Address()))));
    Show_Frequency(settings.Get_Frequency());
    Show_Level(settings.Get_Level());
}

void frmMain::Guarded(const char* procedure, const std::function<void()>& step) {
    try {
        step();
    } catch (const RuntimeError& error) {
        ShowRuntimeError(dialogs_, procedure, error);
    } catch (const std::exception& error) {
        dialogs_.ShowMessage(std::string("Error:") + error.what(), procedure, MessageIcon::None);
    }
}

void frmMain::Show_Frequency(std::int32_t frequency) {
    // Nine digits with leading zeros (the frequency is never negative here).
    const std::string digits = FormatNumber(frequency, "000000000", '.');
    // Label k shows the character at position 9 - k of the text (counting from 1).
    for (int k = kFrequencyDigits - 1; k >= 0; --k)
        lblManualFrequencyDigit_[k]->setText(QString(QChar(digits[kFrequencyDigits - 1 - k])));
    for (int k = kFrequencyDigits - 1; k >= 0; --k) lblManualFrequencyDigit_[k]->repaint();
    QCoreApplication::processEvents();
}

void frmMain::Show_Level(float level) {
    lblManualLevelDisplay_->setText(QString::fromStdString(FormatNumber(level, "00.0", RegionalDecimalSeparator())));
    lblManualLevelDisplay_->repaint();
    if (calibration_.Get_Cal_State() == kTrue) {
        lblUncalibrated_->setVisible(false);
        lblLevelDac_->setVisible(false);
    } else {
        lblUncalibrated_->setVisible(true);
        lblLevelDac_->setVisible(true);
        lblLevelDac_->setText(QStringLiteral("Level DAC Value = ") +
                              QString::fromStdString(FormatNumber(hardware_.Settings().Get_Level_DAC(), "0000", '.')));
    }
    QCoreApplication::processEvents();
}

void frmMain::lock_timer_Timer() {
    std::int16_t pll0Locked = kFalse, pll1Locked = kFalse, leveled = kFalse;
    Guarded("Tavrel_Status", [&] { hardware_.Tavrel_Status(pll0Locked, pll1Locked, leveled); });
    sbStatus_->SetPanelText(2, pll0Locked == kTrue ? QStringLiteral("PLL 0 Locked") : QStringLiteral("PLL 0 unLocked"));
    sbStatus_->SetPanelText(3, pll1Locked == kTrue ? QStringLiteral("PLL 1 Locked") : QStringLiteral("PLL 1 unLocked"));
    sbStatus_->SetPanelText(4, leveled == kTrue ? QStringLiteral("Leveled") : QStringLiteral("unLeveled"));
}

void frmMain::Apply_Frequency(double frequency_hz) {
    const ApplyScope scope(applyDepth_);
    std::int32_t frequency = hardware_.Settings().Get_Frequency();
    Guarded("Set_Tavrel_Frequency", [&] {
        // The conversion guards against overflow.
        frequency = InstrumentSettings::Clamp_Frequency(ToInt32(frequency_hz));
        hardware_.Set_Tavrel_Frequency(frequency);
    });
    Show_Frequency(frequency);
}

void frmMain::Apply_Level(double level_dbm) {
    const ApplyScope scope(applyDepth_);
    float level = hardware_.Settings().Get_Level();
    Guarded("Set_Level", [&] {
        // Kept in single precision without rounding to tenths: the display rounds.
        level = InstrumentSettings::Clamp_Level(ToSingle(level_dbm));
        hardware_.Set_Level(level);
    });
    Show_Level(level);
}

void frmMain::Step_Frequency(int index, int direction) {
    // The sum is exact in double precision.
    Apply_Frequency(static_cast<double>(hardware_.Settings().Get_Frequency()) + direction * PowerOfTen(index));
}

void frmMain::Step_Level(int index, int direction) {
    Apply_Level(static_cast<double>(hardware_.Settings().Get_Level()) + direction * PowerOfTen(index - 1));
}

void frmMain::spnManualDigit_SpinUp(int index) {
    Step_Frequency(index, +1);
}

void frmMain::spnManualDigit_SpinDown(int index) {
    Step_Frequency(index, -1);
}

void frmMain::spnLevelDigit_SpinUp(int index) {
    Step_Level(index, +1);
}

void frmMain::spnLevelDigit_SpinDown(int index) {
    Step_Level(index, -1);
}

void frmMain::mnuSpurAvoidance_Click() {
    // The action has already toggled its tick; the setting follows it. Nothing is sent.
    hardware_.Settings().Set_Spur_Avoidance(mnuSpurAvoidance_->isChecked() ? kTrue : kFalse);
}

void frmMain::Set_Spur_Avoidance(bool on) {
    mnuSpurAvoidance_->setChecked(on);
    hardware_.Settings().Set_Spur_Avoidance(on ? kTrue : kFalse);
}

void frmMain::mnuRemote_Click() {
    // The action has already toggled its tick; it ends showing whether the server listens.
    const bool wanted = mnuRemote_->isChecked();
    mnuRemote_->setChecked(remoteSwitch_ ? remoteSwitch_(wanted) : false);
}

void frmMain::Show_Remote_State(bool listening) {
    mnuRemote_->setChecked(listening);
}

void frmMain::mnuQuiet_Click() {
    // The action has already toggled its tick: ticked means quiet.
    if (!mnuQuiet_->isChecked()) {
        lock_timer_->start();
        return;
    }
    lock_timer_->stop();
    sbStatus_->SetPanelText(2, QStringLiteral("Quiet Mode ON"));
    sbStatus_->SetPanelText(3, QString());
    sbStatus_->SetPanelText(4, QString());
}

void frmMain::mnuCalibrate_Click() {
    calibration_.Show_Modal(this);
    // Reprogram under the corrections just confirmed: level first, then frequency.
    const InstrumentSettings& settings = hardware_.Settings();
    Guarded("Set_Level", [&] { hardware_.Set_Level(settings.Get_Level()); });
    Show_Level(settings.Get_Level());
    Guarded("Set_Tavrel_Frequency", [&] { hardware_.Set_Tavrel_Frequency(settings.Get_Frequency()); });
    Show_Frequency(settings.Get_Frequency());
}

void frmMain::mnuAbout_Click() {
    // A new dialog for every showing, destroyed when it closes.
    frmAbout about(hardware_, dialogs_, systemInfo_, this);
    about.exec();
}

void frmMain::closeEvent(QCloseEvent* event) {
    // End_Program ends the process and does not come back; should it fail by throwing,
    // the window closes all the same.
    try {
        if (endProgram_) endProgram_();
    } catch (...) {
    }
    event->accept();
}

SpinButton* frmMain::Level_Spin_At(int frameX) const {
    SpinButton* nearest = spnLevelDigit_[0];
    int bestDistance = -1;
    for (SpinButton* spin : spnLevelDigit_) {
        const int distance = std::abs(spin->geometry().center().x() - frameX);
        if (bestDistance < 0 || distance < bestDistance) {
            bestDistance = distance;
            nearest = spin;
        }
    }
    return nearest;
}

bool frmMain::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::Wheel) return QMainWindow::eventFilter(watched, event);
    auto* wheel = static_cast<QWheelEvent*>(event);
    const int delta = wheel->angleDelta().y();
    if (delta == 0) return false;
    for (int k = 0; k < kFrequencyDigits; ++k) {
        if (watched == lblManualFrequencyDigit_[k]) {
            spnManualDigit_[k]->Wheel(delta);
            return true;
        }
    }
    if (watched == lblManualLevelDisplay_) {
        // One label holds all three level digits: the digit under the pointer is the one
        // whose spin button lies nearest below it.
        const QPoint inFrame = lblManualLevelDisplay_->mapTo(fraManual_, wheel->position().toPoint());
        Level_Spin_At(inFrame.x())->Wheel(delta);
        return true;
    }
    return QMainWindow::eventFilter(watched, event);
}

}  // namespace kestrane
