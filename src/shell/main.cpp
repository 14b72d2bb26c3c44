// The composition root: every module is created here once, for the whole run, and
// handed down by reference.
#include <QApplication>

#include <cstdio>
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
#include "remote/MainWindowTarget.h"
#include "remote/RemoteConfig.h"
#include "remote/ScpiServer.h"
#include "settings/FolderIniComponent.h"
#include "settings/IniFile.h"
#include "settings/SettingsLocation.h"
#include "shell/ErrorLogging.h"
#include "shell/Startup.h"
#include "shell/TerminationSignals.h"
#include "ui/ProgramIcon.h"
#ifdef KESTRANE_ATSPI_GUARD
#include "ui/AtSpiGuard.h"
#endif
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
    QApplication::setWindowIcon(ProgramIcon());
    // Ties the windows to the installed desktop entry (Wayland app id, task bar icon).
    QGuiApplication::setDesktopFileName(QStringLiteral("com.morvane.kestrane"));
    QApplication::setQuitOnLastWindowClosed(false);
#ifdef KESTRANE_ATSPI_GUARD
    // Screen readers reach the windows through Qt's link to the accessibility bus; the
    // guard stands in front of it from the moment a screen reader switches it on.
    AtSpiGuard atspiGuard;
#endif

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
    frmMain* mainForm = nullptr;
    auto endProgram = [&startup] { startup->End_Program(); };
    auto loadMainWindow = [&]() -> std::unique_ptr<QWidget> {
        auto window = std::make_unique<frmMain>(hardware, calibration, dialogs, systemInfo, endProgram);
        mainForm = window.get();
        return window;
    };
    startup = std::make_unique<Startup>(log, settings, link, hardware, ini, calibration, clock, dialogs,
                                        loadMainWindow, [](int code) { std::_Exit(code); });

    if (!startup->Main()) return 0;

    // Remote control, after the window it drives. Its section is read with the rest of
    // the settings; a section that cannot be read leaves it off and says why here only.
    std::string remoteProblem;
    const RemoteConfig remoteConfig = Read_Remote_Config(
        [&iniComponent](const std::string& key) { return iniComponent.Get_Value(IniFile::kFileName, "REMOTE", key); },
        remoteProblem);
    if (!remoteProblem.empty()) std::fprintf(stderr, "Kestrane: remote control is off: %s\n", remoteProblem.c_str());
    MainWindowTarget remoteTarget(*mainForm, hardware);
    ScpiServer remoteServer(remoteTarget, dialogs, remoteConfig.endpoint);
    // Whoever can reach the port can tune the instrument: said each time the server
    // starts listening beyond this computer.
    auto startRemote = [&remoteServer, &remoteConfig] {
        if (!remoteServer.Start()) return false;
        const std::string notice = Reach_Notice(remoteConfig.endpoint.address, remoteServer.Port());
        if (!notice.empty()) std::fprintf(stderr, "Kestrane: %s\n", notice.c_str());
        return true;
    };
    mainForm->Set_Remote_Switch([&remoteServer, startRemote](bool on) {
        if (on) return startRemote();
        remoteServer.Stop();
        return false;
    });
    if (remoteConfig.enabled) mainForm->Show_Remote_State(startRemote());

    QWidget* mainWindow = startup->MainWindow();
    // A signal ends the run as closing the window does; remote clients are let go
    // first, so that no line runs while the program ends.
    terminationSignals.EnterRunning([&remoteServer, mainWindow] {
        remoteServer.Stop();
        mainWindow->close();
    });
    return QApplication::exec();
}
