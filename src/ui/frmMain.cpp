// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/frmMain.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QMenuBar>
#include <QRegion>
#include <QRegularExpression>
#include <QScreen>
#include <QTimer>

#include <algorithm>
#include <cmath>

#include "common/NumberText.h"
#include "common/UserDialogs.h"
#include "instrument/InstrumentSettings.h"  // kTrue
#include "instrument/TypedValue.h"
#include "ui/Accessibility.h"
#include "ui/DigitCell.h"
#include "ui/DigitRow.h"
#include "ui/PanelStatusBar.h"
#include "ui/Placement.h"
#include "ui/WholeText.h"
#include "ui/ValueEntry.h"
#include "ui/frmAbout.h"
#include "ui/frmCalibration.h"
#include "ui/GeneratorText.h"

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

// The weight of each digit in words, by index.
const char* const kFrequencyWeights[frmMain::kFrequencyDigits] = {"1 Hz",   "10 Hz",  "100 Hz", "1 kHz",  "10 kHz",
                                                                  "100 kHz", "1 MHz", "10 MHz", "100 MHz"};

QString LevelWeight(int index) {
    return index == 0 ? QStringLiteral("0%1%2 dB").arg(QChar(RegionalDecimalSeparator())).arg(1)
                      : QStringLiteral("%1 dB").arg(index == 1 ? 1 : 10);
}

// A frequency with its thousands marked as the window marks them: "123,456,789".
QString GroupedHz(std::int64_t hz) {
    QString digits = QString::fromStdString(PlainText(hz));
    for (int at = digits.size() - 3; at > 0; at -= 3) digits.insert(at, QLatin1Char(','));
    return digits;
}

QString LevelWords(float dbm) {
    return QString::fromStdString(FormatNumber(dbm, "0.0", RegionalDecimalSeparator())) + QStringLiteral(" dBm");
}

// The level as shown ("-07.5") in words for a screen reader: "minus 7.5 dBm".
QString SpokenLevel(const QString& shown) {
    const bool negative = shown.startsWith(QLatin1Char('-'));
    QString figures = negative ? shown.mid(1) : shown;
    while (figures.size() > 1 && figures.at(0) == QLatin1Char('0') && figures.at(1).isDigit()) figures.remove(0, 1);
    return (negative ? QStringLiteral("minus ") : QString()) + figures + QStringLiteral(" dBm");
}

// Where each level digit is drawn in the right-aligned level label, by index (tenths,
// units, tens): measured from the label's right edge over "00.0", since the digits of
// the face all have the same width.
std::array<QRect, frmMain::kLevelDigits> LevelDigitPlaces(const QLabel& label) {
    const QFontMetrics metrics(label.font());
    const QString point{QChar(RegionalDecimalSeparator())};
    const int right = label.contentsRect().right() + 1;
    const int tenths = metrics.horizontalAdvance(QStringLiteral("0"));
    const int withPoint = metrics.horizontalAdvance(point + QStringLiteral("0"));
    const int units = metrics.horizontalAdvance(QStringLiteral("0") + point + QStringLiteral("0"));
    const int tens = metrics.horizontalAdvance(QStringLiteral("00") + point + QStringLiteral("0"));
    const int height = label.height();
    return {QRect(QPoint(right - tenths, 0), QPoint(right - 1, height - 1)),
            QRect(QPoint(right - units, 0), QPoint(right - withPoint - 1, height - 1)),
            QRect(QPoint(right - tens, 0), QPoint(right - units - 1, height - 1))};
}

// The character of the level text "-12.3" that shows the digit of an index.
QChar LevelDigitChar(const QString& text, int index) {
    const qsizetype at = text.size() - (index == 0 ? 1 : index == 1 ? 3 : 4);
    return at >= 0 ? text.at(at) : QLatin1Char('0');
}

}  // namespace

frmMain::frmMain(Tuner& tuner, CalibrationDialog& calibration, UserDialogs& dialogs, SystemInfoLauncher& systemInfo,
                 std::function<void()> endProgram, QWidget* parent)
    : QMainWindow(parent),
      tuner_(tuner),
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

    Build_Keyboard();
    Build_Accessibility();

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

    tuner_.Set_Quiet(false);
    tuner_.Set_View(this);
    Form_Load();
}

frmMain::~frmMain() {
    tuner_.Set_View(nullptr);
}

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
        lblManualFrequencyDigit_[k] = digit;
    }
    QLabel* millions =
        MakePlacedLabel(fraManual_, "Label3", QStringLiteral(","), big, TwipsRect(tw, 3540, 450, 135, 495), Qt::AlignLeft);
    QLabel* thousands =
        MakePlacedLabel(fraManual_, "Label2", QStringLiteral(","), big, TwipsRect(tw, 4740, 450, 135, 495), Qt::AlignLeft);
    FitFontToTexts({millions, thousands}, {QStringLiteral(",")});
    QLabel* hertz = MakePlacedLabel(fraManual_, "Label1", QString(), big, TwipsRect(tw, 6000, 480, 735, 495),
                                    Qt::AlignHCenter | Qt::AlignTop);
    SetWholeText(hertz, QStringLiteral("Hz"));

    MakeSizedLabel(tw, fraManual_, "Label10", QStringLiteral("Power Level"), heading, 240, 2760);
    lblManualLevelDisplay_ = MakePlacedLabel(fraManual_, "lblManualLevelDisplay", QStringLiteral("-12.3"), big,
                                             TwipsRect(tw, 2400, 2520, 1215, 555), Qt::AlignRight | Qt::AlignTop);
    QLabel* dbm = MakePlacedLabel(fraManual_, "Label7", QString(), big, TwipsRect(tw, 3840, 2520, 1095, 495),
                                  Qt::AlignLeft | Qt::AlignTop);
    SetWholeText(dbm, QStringLiteral("dBm"));

    // Digits and level keep one size whatever they show: the largest at which every
    // digit, and every level with its sign, shows whole with the face found here.
    QStringList digits, levels;
    for (char d = '0'; d <= '9'; ++d) {
        const QString digit(QChar::fromLatin1(d));
        digits << digit;
        levels << QLatin1Char('-') + digit + digit + QLatin1Char(RegionalDecimalSeparator()) + digit;
    }
    FitFontToTexts({lblManualFrequencyDigit_.begin(), lblManualFrequencyDigit_.end()}, digits);
    FitFontToTexts({lblManualLevelDisplay_}, levels);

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

    // The mark of a remote lockout, in the empty corner above the unit.
    lblRemote_ = MakePlacedLabel(fraManual_, "lblRemote", QStringLiteral("Remote"), font(),
                                 TwipsRect(tw, 5760, 180, 975, 255), Qt::AlignRight | Qt::AlignTop);
    lblRemote_->setVisible(false);

    // While a sweep runs, its point, in the empty corner at the frame's top left.
    lblSweep_ = MakePlacedLabel(fraManual_, "lblSweep", QString(), font(), TwipsRect(tw, 240, 300, 2160, 255),
                                Qt::AlignLeft | Qt::AlignTop);
    lblSweep_->setVisible(false);
    // While offsets, a multiplier or a level limit are set, what they are, in the empty
    // band between the frequency's spin buttons and the level.
    QFont bold = font();
    bold.setBold(true);
    lblOffsets_ = MakePlacedLabel(fraManual_, "lblOffsets", QString(), bold, TwipsRect(tw, 240, 1860, 6615, 480),
                                  Qt::AlignLeft | Qt::AlignVCenter);
    lblOffsets_->setWordWrap(true);
    lblOffsets_->setVisible(false);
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
    for (QAction* toggle : {mnuSpurAvoidance_, mnuQuiet_, mnuRemote_}) Announce_Toggles(toggle);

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
    tuner_.Refresh_Connection();
    Show_Frequency(tuner_.Frequency_Hz());
    Show_Level(tuner_.Level_Dbm());
}

void frmMain::Show_Connection(bool connected, std::int16_t port, std::int16_t address) {
    // Panel 1: the connected text, or the disconnected one in red while the link is gone.
    if (shownConnected_ && *shownConnected_ == connected) return;
    shownConnected_ = connected;
    const QString where = QStringLiteral("Com %1:%2").arg(QString::fromStdString(PlainText(port)),
                                                         QString::fromStdString(PlainText(address)));
    // The panel's font shrinks where the text would be cut off (PanelStatusBar).
    sbStatus_->SetPanelText(1, (connected ? QStringLiteral(" Connected: ") : QStringLiteral("Disconnected: ")) + where);
    QLabel* panel = sbStatus_->Panel(1);
    QPalette palette = sbStatus_->palette();
    if (!connected) palette.setColor(QPalette::WindowText, Qt::red);
    panel->setPalette(palette);
}

void frmMain::Show_Frequency(std::int64_t frequency) {
    std::array<QString, kFrequencyDigits> before;
    for (int k = 0; k < kFrequencyDigits; ++k) before[k] = lblManualFrequencyDigit_[k]->text();
    // Nine digits with leading zeros (the frequency is never negative here).
    const std::string digits = FormatNumber(frequency, "000000000", '.');
    // Label k shows the character at position 9 - k of the text (counting from 1).
    for (int k = kFrequencyDigits - 1; k >= 0; --k)
        lblManualFrequencyDigit_[k]->setText(QString(QChar(digits[kFrequencyDigits - 1 - k])));
    // The nine digits are painted at once, in one pass over the part of the frame that
    // holds them: one paint and one flush to the screen instead of one per digit.
    QRegion digitArea;
    for (QLabel* digit : lblManualFrequencyDigit_) digitArea += digit->geometry();
    fraManual_->repaint(digitArea);
    Announce_Frequency(before);
    QCoreApplication::processEvents();
}

void frmMain::Show_Level(float level) {
    const QString before = lblManualLevelDisplay_->text();
    lblManualLevelDisplay_->setText(QString::fromStdString(FormatNumber(level, "00.0", RegionalDecimalSeparator())));
    lblManualLevelDisplay_->repaint();
    if (calibration_.Get_Cal_State() == kTrue) {
        lblUncalibrated_->setVisible(false);
        lblLevelDac_->setVisible(false);
    } else {
        lblUncalibrated_->setVisible(true);
        lblLevelDac_->setVisible(true);
        lblLevelDac_->setText(QStringLiteral("Level DAC Value = ") +
                              QString::fromStdString(FormatNumber(tuner_.Level_DAC(), "0000", '.')));
    }
    Announce_Level(before, level);
    QCoreApplication::processEvents();
}

void frmMain::lock_timer_Timer() {
    const InstrumentStatus status = tuner_.Poll_Status();
    sbStatus_->SetPanelText(2, status.pll0Locked ? QStringLiteral("PLL 0 Locked") : QStringLiteral("PLL 0 unLocked"));
    sbStatus_->SetPanelText(3, status.pll1Locked ? QStringLiteral("PLL 1 Locked") : QStringLiteral("PLL 1 unLocked"));
    sbStatus_->SetPanelText(4, status.leveled ? QStringLiteral("Leveled") : QStringLiteral("unLeveled"));
}

void frmMain::mnuSpurAvoidance_Click() {
    // The action has already toggled its tick; the setting follows it. Nothing is sent.
    tuner_.Set_Spur_Avoidance(mnuSpurAvoidance_->isChecked());
}

void frmMain::Show_Offsets(const generator::Offsets& offsets) {
    const QString text = Offsets_Text(offsets);
    lblOffsets_->setText(text);
    lblOffsets_->setVisible(!text.isEmpty());
}

void frmMain::Show_Sweep(const QString& mark) {
    lblSweep_->setText(mark);
    lblSweep_->setVisible(!mark.isEmpty());
}

void frmMain::Show_Spur_Avoidance(bool on) {
    mnuSpurAvoidance_->setChecked(on);
}

void frmMain::mnuRemote_Click() {
    // The action has already toggled its tick; it ends showing whether the server listens.
    const bool wanted = mnuRemote_->isChecked();
    mnuRemote_->setChecked(remoteSwitch_ ? remoteSwitch_(wanted) : false);
}

void frmMain::Show_Remote_State(bool listening) {
    mnuRemote_->setChecked(listening);
}

void frmMain::Show_Remote_Lockout(bool locked) {
    frequencyRow_->Lock(locked);
    levelRow_->Lock(locked);
    mnuSpurAvoidance_->setEnabled(!locked);
    mnuCalibrate_->setEnabled(!locked);
    if (locked) {
        txtFrequencyEntry_->hide();
        txtLevelEntry_->hide();
    }
    lblRemote_->setVisible(locked);
}

void frmMain::mnuQuiet_Click() {
    // The action has already toggled its tick: ticked means quiet.
    tuner_.Set_Quiet(mnuQuiet_->isChecked());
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
    Run_Change([this] { tuner_.Reprogram(); });
}

void frmMain::mnuAbout_Click() {
    // A new dialog for every showing, destroyed when it closes.
    frmAbout about(tuner_, dialogs_, systemInfo_, this);
    about.exec();
    tuner_.Refresh_Connection();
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

void frmMain::Build_Keyboard() {
    const Twips tw(this);
    // The frequency row: one transparent control over the nine digits and their commas,
    // holding a cell over each digit.
    rowFrequency_ = new QWidget(fraManual_);
    rowFrequency_->setObjectName(QStringLiteral("rowFrequency"));
    rowFrequency_->setGeometry(
        TwipsRect(tw, kDigitLefts[kFrequencyDigits - 1], 450, kDigitLefts[0] + 375 - kDigitLefts[kFrequencyDigits - 1], 555));
    const DigitRow::Queue queue = [this](std::function<void()> change, bool held) { Run_Change(std::move(change), held); };
    DigitRow::Shape frequency{QStringLiteral("digFrequency"), QStringLiteral("spnManualDigit"),
                              QStringLiteral("Up/Down, 0-9, Ctrl+F to type a value"), {}, {}, false};
    for (int k = 0; k < kFrequencyDigits; ++k) {
        frequency.spins.push_back(TwipsRect(tw, kDigitLefts[k], 1170, 375, 615));
        frequency.cells.push_back(lblManualFrequencyDigit_[k]->geometry().translated(-rowFrequency_->pos()));
    }
    frequencyRow_ = new DigitRow(frequency, fraManual_, rowFrequency_, queue);
    for (int k = 0; k < kFrequencyDigits; ++k) frequencyRow_->Watch_Wheel(lblManualFrequencyDigit_[k], k);

    // The level's three digits share one label; a cell lies over each digit's place in it.
    const std::array<QRect, kLevelDigits> places = LevelDigitPlaces(*lblManualLevelDisplay_);
    DigitRow::Shape level{QStringLiteral("digLevel"), QStringLiteral("spnLevelDigit"),
                          QStringLiteral("Up/Down, 0-9, Ctrl+L to type a value"), {}, {places.begin(), places.end()}, true};
    for (int i = 0; i < kLevelDigits; ++i) level.spins.push_back(TwipsRect(tw, kLevelSpinLefts[i], 3120, 375, 615));
    levelRow_ = new DigitRow(level, fraManual_, lblManualLevelDisplay_, queue);
    levelRow_->Watch_Wheel(lblManualLevelDisplay_);

    for (auto [row, tunerRow] : {std::pair{frequencyRow_, Tuner::Row::Frequency}, std::pair{levelRow_, Tuner::Row::Level}}) {
        connect(row, &DigitRow::Step_Digit, this,
                [this, tunerRow](int index, int steps) { tuner_.Step_Digit(tunerRow, index, steps); });
        connect(row, &DigitRow::Set_Digit, this,
                [this, tunerRow](int index, int figure) { tuner_.Set_Digit(tunerRow, index, figure); });
        connect(row, &DigitRow::Go_To_Limit, this, [this, tunerRow](bool highest) { tuner_.Go_To_Limit(tunerRow, highest); });
    }
    connect(frequencyRow_, &DigitRow::Entry_Wanted, this, &frmMain::Open_Frequency_Entry);
    connect(levelRow_, &DigitRow::Entry_Wanted, this, &frmMain::Open_Level_Entry);

    // Tab goes from the frequency row to the level row.
    QWidget* previous = nullptr;
    for (QWidget* cell : frequencyRow_->Cells_In_Reading_Order() + levelRow_->Cells_In_Reading_Order()) {
        if (previous) setTabOrder(previous, cell);
        previous = cell;
    }

    // The typed-value boxes, over the digits of their rows.
    const QFont entryFont = SansFont(13.8, true);
    // Typed values are at the device under test, within what the instrument can produce
    // there; a frequency rounds to the channel step when "snap to step" is on.
    txtFrequencyEntry_ = new ValueEntry(
        [this](std::string_view text, char separator) {
            const double lowest = tuner_.Lowest(Tuner::Row::Frequency), highest = tuner_.Highest(Tuner::Row::Frequency);
            TypedValue read = Parse_Typed_Frequency_Within(text, separator, lowest, highest);
            if (read.outcome != TypedValue::Outcome::Refused && frequencySnap_)
                read.value = std::clamp(frequencySnap_(read.value), lowest, highest);
            return read;
        },
        [](double hz) { return QStringLiteral("limited to %1 Hz").arg(GroupedHz(static_cast<std::int64_t>(hz))); },
        fraManual_);
    txtFrequencyEntry_->setObjectName(QStringLiteral("txtFrequencyEntry"));
    txtFrequencyEntry_->Note()->setObjectName(QStringLiteral("lblFrequencyEntryNote"));
    txtFrequencyEntry_->setFont(entryFont);
    txtFrequencyEntry_->Place(rowFrequency_->geometry());
    txtFrequencyEntry_->setAccessibleName(QStringLiteral("Frequency entry"));
    txtFrequencyEntry_->setToolTip(QStringLiteral("145.5M, 433920k, 1e8, 0.1G; Enter sets it, Escape leaves"));
    connect(txtFrequencyEntry_, &ValueEntry::Entered, this,
            [this](double hz) { Run_Change([this, hz] { tuner_.Apply_Frequency(hz); }); });

    // A level above the level limit is refused, not limited: it never reaches the line.
    txtLevelEntry_ = new ValueEntry(
        [this](std::string_view text, char separator) {
            const TypedValue read = Parse_Typed_Level_Within(text, separator, -HUGE_VAL, HUGE_VAL);
            const std::optional<int> limit = tuner_.Offsets().level_limit_tenths;
            // Compared in tenths, as the core compares it.
            const std::optional<int> tenths = generator::Tenths_From_Db(read.value);
            if (read.outcome != TypedValue::Outcome::Refused && limit && (tenths ? *tenths > *limit : read.value > 0)) {
                TypedValue refused;
                refused.reason = "above the level limit, " +
                                 FormatNumber(*limit / 10.0, "0.0", RegionalDecimalSeparator()) + " dBm";
                return refused;
            }
            return Parse_Typed_Level_Within(text, separator, tuner_.Lowest(Tuner::Row::Level),
                                            tuner_.Highest(Tuner::Row::Level));
        },
        [](double dbm) { return QStringLiteral("limited to ") + LevelWords(static_cast<float>(dbm)); },
        fraManual_);
    txtLevelEntry_->setObjectName(QStringLiteral("txtLevelEntry"));
    txtLevelEntry_->Note()->setObjectName(QStringLiteral("lblLevelEntryNote"));
    txtLevelEntry_->setFont(entryFont);
    // Over the level and its unit, to leave room for a unit typed after the number.
    txtLevelEntry_->Place(TwipsRect(tw, 2400, 2520, 4935 - 2400, 555));
    txtLevelEntry_->setAccessibleName(QStringLiteral("Level entry"));
    txtLevelEntry_->setToolTip(QStringLiteral("-12.3, 5, +17 dBm, 100 dBuV, 50 mV; Enter sets it, Escape leaves"));
    connect(txtLevelEntry_, &ValueEntry::Entered, this,
            [this](double dbm) { Run_Change([this, dbm] { tuner_.Apply_Level(dbm); }); });

    // Shortcuts of the window, outside the menus.
    auto* frequencyEntry = new QAction(this);
    frequencyEntry->setObjectName(QStringLiteral("actFrequencyEntry"));
    frequencyEntry->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F));
    connect(frequencyEntry, &QAction::triggered, this, [this] { Open_Frequency_Entry(); });
    addAction(frequencyEntry);
    auto* levelEntry = new QAction(this);
    levelEntry->setObjectName(QStringLiteral("actLevelEntry"));
    levelEntry->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_L));
    connect(levelEntry, &QAction::triggered, this, [this] { Open_Level_Entry(); });
    addAction(levelEntry);
}

void frmMain::Build_Accessibility() {
    const Tuner& tuner = tuner_;
    AccessibleValue frequency;
    frequency.role = QAccessible::Grouping;
    frequency.text = [&tuner] { return GroupedHz(tuner.Frequency_Hz()) + QStringLiteral(" Hz"); };
    frequency.number = [&tuner] { return static_cast<double>(tuner.Frequency_Hz()); };
    frequency.minimum = tuner.Lowest(Tuner::Row::Frequency);
    frequency.maximum = tuner.Highest(Tuner::Row::Frequency);
    frequency.step = 1;
    frequency.set = [this](double hz) { Run_Change([this, hz] { tuner_.Apply_Frequency(hz); }); };
    Describe(rowFrequency_, QStringLiteral("Frequency"), frequency);

    AccessibleValue level;
    level.text = [&tuner] { return LevelWords(tuner.Level_Dbm()); };
    level.number = [&tuner] { return std::nearbyint(tuner.Level_Dbm() * 10.0) / 10.0; };
    level.minimum = tuner.Lowest(Tuner::Row::Level);
    level.maximum = tuner.Highest(Tuner::Row::Level);
    level.step = 0.1;
    level.set = [this](double dbm) { Run_Change([this, dbm] { tuner_.Apply_Level(dbm); }); };
    Describe(lblManualLevelDisplay_, QStringLiteral("Level"), level);

    // Each digit, its spin button and the spin button's arrows, by the digit's weight.
    frequencyRow_->Describe_Digits(
        [](int k) { return QStringLiteral("Frequency, %1 digit").arg(QLatin1String(kFrequencyWeights[k])); },
        [this](int k) { return lblManualFrequencyDigit_[k]->text(); });
    levelRow_->Describe_Digits([](int i) { return QStringLiteral("Level, %1 digit").arg(LevelWeight(i)); },
                               [this](int i) { return QString(LevelDigitChar(lblManualLevelDisplay_->text(), i)); });

    // Screen readers meet the frame's controls as they are read, the digits most
    // significant first. Left out: the digit labels under the digits' cells, the commas,
    // and the units (said in the values' descriptions).
    fraManual_->setAccessibleName(fraManual_->title());
    List_Children(rowFrequency_, QAccessible::Grouping, [this] { return frequencyRow_->Cells_In_Reading_Order(); });
    List_Children(lblManualLevelDisplay_, QAccessible::StaticText, [this] { return levelRow_->Cells_In_Reading_Order(); });
    List_Children(fraManual_, QAccessible::Grouping, [this] {
        QList<QWidget*> read{fraManual_->findChild<QWidget*>(QStringLiteral("Label11")), rowFrequency_};
        read.append(frequencyRow_->Spins_In_Reading_Order());
        read.append({fraManual_->findChild<QWidget*>(QStringLiteral("Label10")), lblManualLevelDisplay_});
        read.append(levelRow_->Spins_In_Reading_Order());
        read.append({lblLevelDac_, lblUncalibrated_, lblOffsets_, lblSweep_, txtFrequencyEntry_, txtLevelEntry_});
        return read;
    });

    // The status panels: each is read as what it shows and its state in the window's own
    // words ("PLL 0: Locked"), and a change of state is told as a change of that name.
    const char* const panelNames[PanelStatusBar::kPanels] = {"Connection", "PLL 0", "PLL 1", "Leveling"};
    for (int panel = 1; panel <= PanelStatusBar::kPanels; ++panel)
        sbStatus_->Name_Panel(panel, QLatin1String(panelNames[panel - 1]));
}

void frmMain::Announce_Frequency(const std::array<QString, kFrequencyDigits>& before) {
    // The value in words is the row's description: Qt's link to screen readers on Linux
    // carries no value text, only the number.
    const QString words = GroupedHz(tuner_.Frequency_Hz()) + QStringLiteral(" Hz");
    if (rowFrequency_->accessibleDescription() != words) rowFrequency_->setAccessibleDescription(words);
    Announce_Value(rowFrequency_);
    for (int k = 0; k < kFrequencyDigits; ++k)
        if (lblManualFrequencyDigit_[k]->text() != before[k]) Announce_Value(frequencyRow_->Cell(k));
}

void frmMain::Announce_Level(const QString& before, float level) {
    const QString now = lblManualLevelDisplay_->text();
    // The level in words, then in the other units its tool tip gives ("minus 7.0 dBm,
    // 100.0 dBuV, 99.9 mV"); made again only when the level shown has changed, since a
    // held key or a sweep shows the same level again and again.
    if (now != describedLevel_) {
        describedLevel_ = now;
        const QString words = SpokenLevel(now) + QStringLiteral(", ") + Level_Units_Text(level);
        if (lblManualLevelDisplay_->accessibleDescription() != words) lblManualLevelDisplay_->setAccessibleDescription(words);
    }
    // No digit shows the sign: each level digit's name says it, so that the focused digit
    // is heard again when the sign alone changes.
    const QString sign = now.startsWith(QLatin1Char('-'))            ? QStringLiteral(", minus")
                         : now.contains(QRegularExpression(QStringLiteral("[1-9]"))) ? QStringLiteral(", plus")
                                                                                     : QString();
    for (int i = 0; i < kLevelDigits; ++i) {
        const QString name = QStringLiteral("Level, %1 digit").arg(LevelWeight(i)) + sign;
        if (levelRow_->Cell(i)->accessibleName() != name) levelRow_->Cell(i)->setAccessibleName(name);
    }
    Announce_Value(lblManualLevelDisplay_);
    for (int i = 0; i < kLevelDigits; ++i)
        if (LevelDigitChar(now, i) != LevelDigitChar(before, i)) Announce_Value(levelRow_->Cell(i));
}

void frmMain::Open_Frequency_Entry() {
    if (tuner_.Local_Lockout()) return;
    QWidget* back = focusWidget() ? focusWidget() : frequencyRow_->Cell(kFrequencyDigits - 1);
    txtFrequencyEntry_->Open(QString::fromStdString(PlainText(tuner_.Frequency_Hz())), back);
}

void frmMain::Open_Level_Entry() {
    if (tuner_.Local_Lockout()) return;
    QWidget* back = focusWidget() ? focusWidget() : levelRow_->Cell(kLevelDigits - 1);
    txtLevelEntry_->Open(QString::fromStdString(FormatNumber(tuner_.Level_Dbm(), "0.0", RegionalDecimalSeparator())),
                         back);
}

void frmMain::Run_Change(std::function<void()> change, bool heldKey) {
    if (tuner_.Local_Lockout()) return;
    tuner_.Queue().Submit(Client::Hand, std::move(change), {}, heldKey);
}

}  // namespace kestrane
