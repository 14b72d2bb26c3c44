// The composition root: every module is created here once, for the whole run, and
// handed down by reference.
#include <QApplication>

#include <cstdlib>
#include <memory>

#include "common/Clock.h"
#include "common/NumberText.h"
#include "instrument/InstrumentSettings.h"
#include "instrument/TavrelHardware.h"
#include "link/DevicePortInspector.h"
#include "link/PortMap.h"
#include "link/QtSerialPortAdapter.h"
#include "link/SerialModule.h"
#include "settings/FolderIniComponent.h"
#include "settings/IniFile.h"
#include "settings/SettingsLocation.h"
#include "shell/ErrorLogging.h"
#include "shell/Startup.h"
#include "shell/TerminationSignals.h"
#include "ui/QtUserDialogs.h"
#include "ui/SystemInfoLauncher.h"
#include "ui/frmCalibration.h"
#include "ui/frmMain.h"

using namespace kestrane;

int main(int argc, char** argv) {
    // Signals that arrive during the search end the program at once, as Cancel does.
    TerminationSignals terminationSignals;

    QApplication application(argc, argv);
    QApplication::setApplicationName("Kestrane");
    QApplication::setQuitOnLastWindowClosed(false);

    SteadyClock clock;
    QtUserDialogs dialogs;
    ErrorLogging log(Log_Folder(ProgramFolder(), std::getenv("XDG_STATE_HOME"), std::getenv("HOME")));
    InstrumentSettings settings;

    const std::filesystem::path settingsFolder = Settings_Folder();
    FolderIniComponent iniComponent(settingsFolder);
    iniComponent.Remove_Stale_Temporary_Files(IniFile::kFileName);
    IniFile ini(iniComponent, settings, dialogs, settingsFolder.string(), RegionalDecimalSeparator());

    PortMap portMap([&ini](int port) { return ini.Port_Device(port); });
    QtSerialPortAdapter port(portMap);
    SerialModule link(port, clock, log, settings);
    DevicePortInspector portInspector(portMap);
    link.Set_Port_Inspector(&portInspector);
    TavrelHardware hardware(settings, link, log, dialogs);
    CalibrationDialog calibration(settings, dialogs);
    DesktopSystemInfoLauncher systemInfo;

    // End_Program ends the process at once: no other handler runs after it, and the
    // files it wrote are already closed.
    std::unique_ptr<Startup> startup;
    auto endProgram = [&startup] { startup->End_Program(); };
    auto loadMainWindow = [&]() -> std::unique_ptr<QWidget> {
        return std::make_unique<frmMain>(hardware, calibration, dialogs, systemInfo, endProgram);
    };
    startup = std::make_unique<Startup>(log, settings, link, hardware, ini, calibration, clock, dialogs,
                                        loadMainWindow, [](int code) { std::_Exit(code); });

    if (!startup->Main()) return 0;
    QWidget* mainWindow = startup->MainWindow();
    terminationSignals.EnterRunning([mainWindow] { mainWindow->close(); });
    return QApplication::exec();
}
