// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The About dialog: the program's version, the firmware version the instrument reports,
// the maker and product title, and a button that starts the system-information tool.
// It is built anew for every showing, so the firmware is asked again each time.
//
// Controls carry their names as object names: "picIcon", "lblTitle", "lblVersion",
// "lblFirmware", "Line1(0)", "Line1(1)", "lblDisclaimer", "cmdOK", "cmdSysInfo".
#include <QDialog>

class QLabel;
class QPushButton;

namespace kestrane {

class SystemInfoLauncher;
class Tuner;
class UserDialogs;

class frmAbout : public QDialog {
    Q_OBJECT
public:
    // Creates the dialog hidden and runs its load steps, which query the firmware version.
    frmAbout(Tuner& tuner, UserDialogs& dialogs, SystemInfoLauncher& systemInfo,
             QWidget* parent = nullptr);
    ~frmAbout() override;

    // Event handlers.
    void cmdOK_Click();
    void cmdSysInfo_Click();
    // Starts the system-information tool, or says that there is none.
    void StartSysInfo();

private:
    void Form_Load();

    Tuner& tuner_;
    UserDialogs& dialogs_;
    SystemInfoLauncher& systemInfo_;

    QLabel* lblTitle_;
    QLabel* lblVersion_;
    QLabel* lblFirmware_;
    QPushButton* cmdOK_;
    QPushButton* cmdSysInfo_;
};

}  // namespace kestrane
