// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/frmAbout.h"

#include <QFrame>
#include <QLabel>
#include <QPushButton>


#include "common/NumberText.h"
#include "common/UserDialogs.h"
#include "common/Version.h"
#include "control/Tuner.h"
#include "ui/Placement.h"
#include "ui/ProgramIcon.h"
#include "ui/SystemInfoLauncher.h"
#include "ui/WholeText.h"

namespace kestrane {

namespace {

// The dialog's fixed size in twips; TwipsSize turns it into pixels with the dialog's own Twips.
constexpr int kWidth = 6048;   // twips
constexpr int kHeight = 2340;  // twips
constexpr int kIconPixels = 32;

const char* const kNotice =
    "Kestrane sets the frequency and level of the signal generator it is connected to. "
    "Check the output with calibrated test equipment before you rely on it in a measurement.";

// The rectangle becomes the label's geometry as it is given, so callers convert it from twips with
// TwipsRect or TwipsPoint first.
QLabel* MakeLabel(QWidget* parent, const char* name, QRect twips) {
    auto* label = new QLabel(parent);
    label->setObjectName(QLatin1String(name));
    label->setGeometry(twips);
    return label;
}

// One of the two lines of the etched separator: a strip of solid colour.
QFrame* MakeLine(const Twips& tw, QWidget* parent, const char* name, const QColor& colour, int thicknessPixels) {
    auto* line = new QFrame(parent);
    line->setObjectName(QLatin1String(name));
    line->setAutoFillBackground(true);
    QPalette palette = line->palette();
    palette.setColor(QPalette::Window, colour);
    line->setPalette(palette);
    // Both separator lines start at the same point and run to 5880 twips; only their thickness
    // differs, and it is in pixels, not twips.
    const QPoint from = TwipsPoint(tw, 240, 840);
    line->setGeometry(from.x(), from.y(), tw.X(5880) - from.x(), thicknessPixels);
    return line;
}

}  // namespace

frmAbout::frmAbout(Tuner& tuner, UserDialogs& dialogs, SystemInfoLauncher& systemInfo, QWidget* parent)
    : QDialog(parent), tuner_(tuner), dialogs_(dialogs), systemInfo_(systemInfo) {
    setObjectName(QStringLiteral("frmAbout"));
    const Twips tw(this);
    setWindowTitle(QStringLiteral("About - Kestrane"));
    // CustomizeWindowHint drops the default buttons, so only the title and the close button
    // remain.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setFont(SansFont(8.25));
    setFixedSize(TwipsSize(tw, kWidth, kHeight));

    // The picture box is sized to its picture, the program's icon at 32 x 32 pixels.
    auto* picIcon = MakeLabel(this, "picIcon", QRect(TwipsPoint(tw, 120, 120), QSize(kIconPixels, kIconPixels)));
    // Without auto-fill the label would not paint the grey behind the icon.
    picIcon->setAutoFillBackground(true);
    QPalette iconPalette = picIcon->palette();
    iconPalette.setColor(QPalette::Window, QColor(192, 192, 192));
    picIcon->setPalette(iconPalette);
    picIcon->setPixmap(ProgramIcon().pixmap(kIconPixels, kIconPixels));
    picIcon->setAlignment(Qt::AlignCenter);
    picIcon->setAccessibleName(QStringLiteral("Kestrane icon"));

    lblTitle_ = MakeLabel(this, "lblTitle", TwipsRect(tw, 840, 120, 5085, 360));
    lblTitle_->setFont(SansFont(9.6, true, true));
    QPalette titlePalette = lblTitle_->palette();
    titlePalette.setColor(QPalette::WindowText, Qt::black);
    lblTitle_->setPalette(titlePalette);

    // Both labels get their text through SetWholeText in Form_Load, so their fonts shrink when the
    // text does not fit the rectangle given here.
    lblVersion_ = MakeLabel(this, "lblVersion", TwipsRect(tw, 960, 480, 1845, 225));
    lblFirmware_ = MakeLabel(this, "lblFirmware", TwipsRect(tw, 3960, 480, 1935, 255));

    // Etched separator: a white line two pixels high under a grey one, one pixel high.
    MakeLine(tw, this, "Line1(0)", Qt::white, 2);
    // The grey line is raised over the white one; the white shows one pixel below it, which gives
    // the etched look.
    MakeLine(tw, this, "Line1(1)", QColor(128, 128, 128), 1)->raise();

    auto* lblDisclaimer = MakeLabel(this, "lblDisclaimer", TwipsRect(tw, 255, 960, 4230, 825));
    lblDisclaimer->setWordWrap(true);
    lblDisclaimer->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    lblDisclaimer->setText(QLatin1String(kNotice));
    FitWrappedText(lblDisclaimer);

    cmdOK_ = new QPushButton(QStringLiteral("OK"), this);
    cmdOK_->setObjectName(QStringLiteral("cmdOK"));
    cmdOK_->setGeometry(TwipsRect(tw, 4680, 1080, 1260, 345));
    cmdOK_->setDefault(true);  // Enter; Esc reaches reject(), which closes the dialog too
    connect(cmdOK_, &QPushButton::clicked, this, [this] { cmdOK_Click(); });

    cmdSysInfo_ = new QPushButton(QStringLiteral("&System Info..."), this);
    cmdSysInfo_->setObjectName(QStringLiteral("cmdSysInfo"));
    cmdSysInfo_->setGeometry(TwipsRect(tw, 4680, 1680, 1245, 345));
    // A focused auto-default button would take Enter; with it off, Enter always reaches OK.
    cmdSysInfo_->setAutoDefault(false);
    connect(cmdSysInfo_, &QPushButton::clicked, this, [this] { cmdSysInfo_Click(); });

    setTabOrder(cmdOK_, cmdSysInfo_);
    cmdOK_->setFocus();

    // Runs in the constructor, so the firmware is asked for while the dialog is still hidden.
    Form_Load();
}

frmAbout::~frmAbout() = default;

void frmAbout::Form_Load() {
    SetWholeText(lblVersion_, QStringLiteral("Program Version: %1.%2.%3")
                             .arg(kVersionMajor)
                             .arg(kVersionMinor)
                             .arg(kVersionRevision));

    const std::optional<float> firmware = tuner_.Firmware_Version();
    // The regional separator is used, so 1.2 reads "1,2" where the decimal separator is a comma.
    const std::string version = firmware ? FormatNumber(*firmware, "#0.0", RegionalDecimalSeparator()) : "???";
    SetWholeText(lblFirmware_, QStringLiteral("Firmware Version: ") + QString::fromStdString(version));

    // Plain setText: the title's font is never fitted to its text.
    lblTitle_->setText(QStringLiteral("Morvane - Kestrane"));
}

void frmAbout::cmdOK_Click() {
    accept();
}

void frmAbout::cmdSysInfo_Click() {
    StartSysInfo();
}

void frmAbout::StartSysInfo() {
    // When the tool cannot be started, a message without an icon says so and the About dialog
    // stays open.
    if (!systemInfo_.Start_System_Info())
        dialogs_.ShowMessage("System Information Is Unavailable At This Time", kProgramTitle, MessageIcon::None);
}

}  // namespace kestrane
