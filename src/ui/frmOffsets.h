// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The "Offsets and Limit" dialog: what lies between the generator and the device under
// test. A level offset in dB (a pad, a cable's loss, an amplifier's gain), a frequency
// offset in Hz and a multiplier (shown frequency = generator frequency × multiplier +
// offset), and a maximum level at the device. OK checks the values whole: a value that
// is not one, or offsets the core refuses, keep the dialog open with the reason beside
// the buttons, and nothing changes; otherwise they are handed to `apply` and the dialog
// closes. Escape and Cancel leave everything as it was.
//
// Controls carry their names as object names: "txtLevelOffset", "txtFrequencyOffset",
// "txtMultiplier", "chkLimit", "txtLimit", "lblOffsetsProblem", "cmdOK", "cmdCancel".
#include <QDialog>

#include <functional>
#include <optional>
#include <string>

#include "generator/Offsets.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace kestrane {

class frmOffsets : public QDialog {
    Q_OBJECT
public:
    using Apply = std::function<std::optional<std::string>(const generator::Offsets&)>;
    // `current` gives the offsets in force when the dialog opens; `apply` puts new ones
    // in force, or says why it cannot.
    frmOffsets(std::function<generator::Offsets()> current, Apply apply, QWidget* parent = nullptr);

    // Fills the boxes from the offsets in force.
    void Load();
    // The offsets as the boxes give them, or the reason they cannot be read.
    std::optional<generator::Offsets> Read(QString& reason) const;

    void cmdOK_Click();

private:
    std::function<generator::Offsets()> current_;
    Apply apply_;
    QLineEdit* txtLevelOffset_ = nullptr;
    QLineEdit* txtFrequencyOffset_ = nullptr;
    QLineEdit* txtMultiplier_ = nullptr;
    QCheckBox* chkLimit_ = nullptr;
    QLineEdit* txtLimit_ = nullptr;
    QLabel* lblOffsetsProblem_ = nullptr;
    QPushButton* cmdOK_ = nullptr;
};

}  // namespace kestrane
