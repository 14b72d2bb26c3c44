// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/frmOffsets.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>


#include "common/NumberText.h"
#include "ui/GeneratorText.h"

namespace kestrane {

namespace {

// Creates a line edit with its object name, accessible name and description. The description is
// also set as the tooltip, so the example values reach both a mouse user and an assistive tool.
QLineEdit* MakeBox(const char* name, const QString& accessibleName, const QString& description) {
    auto* box = new QLineEdit;
    box->setObjectName(QLatin1String(name));
    box->setAccessibleName(accessibleName);
    box->setAccessibleDescription(description);
    box->setToolTip(description);
    return box;
}

// Formats with the given pattern and the region's decimal separator, the same separator Read
// passes to ParseNumber, so a value shown here reads back unchanged when OK is pressed.
QString Number(double value, const char* pattern) {
    return QString::fromStdString(FormatNumber(value, pattern, RegionalDecimalSeparator()));
}

}  // namespace

// The layout is built first and Load runs last, because Load writes into every box. `current_` is
// called by Load now and again by each Read; `apply_` is called only when OK is pressed.
frmOffsets::frmOffsets(std::function<generator::Offsets()> current, Apply apply, QWidget* parent)
    : QDialog(parent), current_(std::move(current)), apply_(std::move(apply)) {
    setObjectName(QStringLiteral("frmOffsets"));
    setWindowTitle(QStringLiteral("Offsets and Limit"));
    // Modal: the main window takes no input until OK, Cancel or Escape closes the dialog.
    setModal(true);
    setAccessibleDescription(
        QStringLiteral("The values shown and typed are those at the device under test. Enter or OK sets them; Escape leaves."));

    auto* layout = new QVBoxLayout(this);
    auto* about = new QLabel(QStringLiteral(
        "Between the generator and the device under test: shown frequency = generator frequency "
        "\u00d7 multiplier + frequency offset; shown level = generator level + level offset. "
        "The frequency at the device stays within the 0 to 999,999,999 Hz that the digits show."));
    about->setWordWrap(true);
    layout->addWidget(about);

    auto* form = new QFormLayout;
    txtLevelOffset_ = MakeBox("txtLevelOffset", QStringLiteral("Level offset, dB"),
                              QStringLiteral("Gain after the generator, negative for a loss: -6 for a 6 dB pad"));
    txtFrequencyOffset_ = MakeBox("txtFrequencyOffset", QStringLiteral("Frequency offset, Hz"),
                                  QStringLiteral("Added after the multiplier: 10.7M, -455k, 0"));
    txtMultiplier_ = MakeBox("txtMultiplier", QStringLiteral("Frequency multiplier"),
                             QStringLiteral("From 0.001 to 1000; 1 when nothing multiplies"));
    form->addRow(QStringLiteral("&Level offset (dB):"), txtLevelOffset_);
    form->addRow(QStringLiteral("&Frequency offset (Hz):"), txtFrequencyOffset_);
    form->addRow(QStringLiteral("&Multiplier:"), txtMultiplier_);
    chkLimit_ = new QCheckBox(QStringLiteral("Ma&ximum level at the device (dBm):"));
    chkLimit_->setObjectName(QStringLiteral("chkLimit"));
    txtLimit_ = MakeBox("txtLimit", QStringLiteral("Maximum level, dBm"),
                        QStringLiteral("A level asked for above it is refused and never sent"));
    form->addRow(chkLimit_, txtLimit_);
    layout->addLayout(form);
    // Ticking the box enables the limit box. Load still sets the enabled state itself, because
    // setChecked emits toggled only when the state actually changes.
    connect(chkLimit_, &QCheckBox::toggled, txtLimit_, &QLineEdit::setEnabled);

    lblOffsetsProblem_ = new QLabel;
    lblOffsetsProblem_->setObjectName(QStringLiteral("lblOffsetsProblem"));
    lblOffsetsProblem_->setWordWrap(true);
    QPalette red = lblOffsetsProblem_->palette();
    red.setColor(QPalette::WindowText, Qt::red);
    lblOffsetsProblem_->setPalette(red);
    layout->addWidget(lblOffsetsProblem_);

    cmdOK_ = new QPushButton(QStringLiteral("OK"));
    cmdOK_->setObjectName(QStringLiteral("cmdOK"));
    // OK is the default button, so Enter in any box presses it. Cancel is not auto-default, so
    // Enter still means OK while Cancel has the focus.
    cmdOK_->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"));
    cancel->setObjectName(QStringLiteral("cmdCancel"));
    cancel->setAutoDefault(false);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(cmdOK_);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
    connect(cmdOK_, &QPushButton::clicked, this, [this] { cmdOK_Click(); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    Load();
}

void frmOffsets::Load() {
    // Each box is filled from the offsets in force. The level offset and the limit are held as
    // tenths and shown in dB with one decimal.
    const generator::Offsets o = current_();
    txtLevelOffset_->setText(Number(generator::Db_From_Tenths(o.level_offset_tenths), "0.0"));
    txtFrequencyOffset_->setText(QString::fromStdString(PlainText(o.frequency_offset_hz)));
    txtMultiplier_->setText(Number_Text(o.frequency_multiplier));
    chkLimit_->setChecked(o.level_limit_tenths.has_value());
    txtLimit_->setEnabled(o.level_limit_tenths.has_value());
    // With no limit in force the box still gets a value (170 tenths, converted), shown disabled,
    // so ticking the box gives a starting value to edit instead of an empty box.
    txtLimit_->setText(Number(generator::Db_From_Tenths(o.level_limit_tenths.value_or(170)), "0.0"));
    // A reason left from an earlier OK is cleared once the boxes show the values in force again.
    lblOffsetsProblem_->clear();
}

std::optional<generator::Offsets> frmOffsets::Read(QString& reason) const {
    const char separator = RegionalDecimalSeparator();
    // Starts from the offsets in force, so any field the dialog has no box for keeps its current
    // value in the result.
    generator::Offsets o = current_();
    // The level offset is a difference of levels: a number of dB, no unit.
    QString level = txtLevelOffset_->text().trimmed();
    // A trailing "dB" in any case is dropped before parsing: "-6 dB" becomes "-6 " and, trimmed,
    // "-6". A number that Tenths_From_Db rejects gets the same reason as text that is not a
    // number.
    if (level.endsWith(QStringLiteral("dB"), Qt::CaseInsensitive)) level.chop(2);
    const std::optional<double> db = ParseNumber(level.trimmed().toStdString(), separator);
    const std::optional<int> tenths = db ? generator::Tenths_From_Db(*db) : std::nullopt;
    if (!tenths) {
        reason = QStringLiteral("level offset: not a number of dB");
        return std::nullopt;
    }
    o.level_offset_tenths = *tenths;
    QString why;
    // Read_Frequency_Hz takes the same text forms as the frequency digits elsewhere, such as
    // "10.7M" or "-455k". Its reason is prefixed with the box it came from.
    const std::optional<std::int64_t> hz = Read_Frequency_Hz(txtFrequencyOffset_->text(), why);
    if (!hz) {
        reason = QStringLiteral("frequency offset: ") + why;
        return std::nullopt;
    }
    o.frequency_offset_hz = *hz;
    // Any number is accepted here; the multiplier's range is left to Check_Offsets below.
    const std::optional<double> multiplier = ParseNumber(txtMultiplier_->text().trimmed().toStdString(), separator);
    if (!multiplier) {
        reason = QStringLiteral("multiplier: not a number");
        return std::nullopt;
    }
    o.frequency_multiplier = *multiplier;
    // The limit is reset first, so an unticked box gives no limit whatever its disabled text
    // holds.
    o.level_limit_tenths.reset();
    if (chkLimit_->isChecked()) {
        const std::optional<int> limit = Read_Level_Tenths(txtLimit_->text(), why);
        if (!limit) {
            reason = QStringLiteral("maximum level: ") + why;
            return std::nullopt;
        }
        o.level_limit_tenths = *limit;
    }
    // The whole set is checked only after every box has been read. Reading stops at the first box
    // that fails, so only one reason is shown at a time.
    if (const std::optional<std::string> why = generator::Check_Offsets(o)) {
        reason = QString::fromStdString(*why);
        return std::nullopt;
    }
    return o;
}

// `reason` stays empty only when every box was read and `apply_` raised no refusal; only then does
// the dialog close. A refusal from `apply_` replaces the empty reason, and the dialog stays open
// with the typed text kept.
void frmOffsets::cmdOK_Click() {
    QString reason;
    const std::optional<generator::Offsets> offsets = Read(reason);
    if (offsets && apply_)
        if (const std::optional<std::string> refused = apply_(*offsets)) reason = QString::fromStdString(*refused);
    if (!reason.isEmpty()) {
        lblOffsetsProblem_->setText(reason);
        return;
    }
    accept();
}

}  // namespace kestrane
