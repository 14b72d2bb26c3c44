// SPDX-License-Identifier: GPL-3.0-or-later
// The composition root: every module is created here once, for the whole run, and
// handed down by reference.
#include <QApplication>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>

#include "common/Clock.h"
#include "common/NumberText.h"
#include "instrument/InstrumentSettings.h"
#include "instrument/TavrelHardware.h"
#include "link/PortMap.h"
#include "link/SerialModule.h"
#include "control/Generator.h"
#include "control/QtSweepTimer.h"
#include "control/SweepRunner.h"
#include "control/Tuner.h"
#ifdef _WIN32
#include "link/Win32PortInspector.h"
#include "link/Win32SerialPort.h"
#else
#include "link/DevicePortInspector.h"
#include "link/QtSerialPortAdapter.h"
#endif
#include "remote/RemoteConfig.h"
#include "remote/ScpiServer.h"
#include "remote/TunerTarget.h"
#include "remote/Vxi11Server.h"
#include "settings/FolderIniComponent.h"
#include "settings/IniFile.h"
#include "settings/LayeredIniComponent.h"
#include "settings/ProgramSettingsFile.h"
#include "settings/SettingsLocation.h"
#include "log/ErrorLogging.h"
#include "shell/SignalSafeDialogs.h"
#include "shell/Startup.h"
#include "shell/TerminationSignals.h"
#include "ui/ModalWatch.h"
#include "ui/ProgramIcon.h"
#ifdef KESTRANE_ATSPI_GUARD
#include "ui/AtSpiGuard.h"
#endif
#include "ui/GeneratorMenus.h"
#include "ui/frmSweep.h"
#include "ui/QtUserDialogs.h"
#include "ui/SystemInfoLauncher.h"
#include "ui/frmCalibration.h"
#include "ui/frmMain.h"

using namespace kestrane;

namespace {

// Qt ends a program without a display in an abort and a core dump. On X11 and Wayland
// desktops, say once what is missing instead; a platform chosen on purpose
// (QT_QPA_PLATFORM, e.g. offscreen) is left to Qt.
bool MissingDisplay() {
#if defined(__unix__) && !defined(__APPLE__)
    const auto unset = [](const char* name) {
        const char* value = std::getenv(name);
        return value == nullptr || *value == '\0';
    };
    return unset("DISPLAY") && unset("WAYLAND_DISPLAY") && unset("QT_QPA_PLATFORM");
#else
    return false;
#endif
}

}  // namespace

int main(int argc, char** argv) {
    if (MissingDisplay()) {
        std::fputs("kestrane: no display (DISPLAY/WAYLAND_DISPLAY unset); it needs a desktop session\n", stderr);
        return 1;
    }
    // Signals that arrive during the search end the program at once, as Cancel does;
    // those that arrive while a box or the main window waits end it in order.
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
    QtUserDialogs boxes;
    SignalSafeDialogs dialogs(boxes, terminationSignals);
    InstrumentSettings settings;
#ifdef _WIN32
    const char* localAppData = std::getenv("LOCALAPPDATA");
    ErrorLogging log(Log_Folder(ProgramFolder(), localAppData ? localAppData : ""));
    // The user's own file first, then the Windows folder's, where installations of old keep it.
    FolderIniComponent userFiles(Settings_Folder());
    FolderIniComponent windowsFiles(Windows_Folder());
    windowsFiles.Remove_Stale_Temporary_Files(IniFile::kFileName);
    LayeredIniComponent iniComponent(userFiles, windowsFiles);
    const std::string foldersShown = Folders_Shown(userFiles.Folder(), windowsFiles.Folder());
#else
    ErrorLogging log(Log_Folder(ProgramFolder(), std::getenv("XDG_STATE_HOME"), std::getenv("HOME")));
    FolderIniComponent userFiles(Settings_Folder());
    FolderIniComponent& iniComponent = userFiles;
    const std::string foldersShown = Folders_Shown(userFiles.Folder());
#endif
    userFiles.Remove_Stale_Temporary_Files(IniFile::kFileName);
    IniFile ini(iniComponent, settings, dialogs, foldersShown, RegionalDecimalSeparator());

    PortMap portMap([&ini](int port) { return ini.Port_Device(port); });
#ifdef _WIN32
    Win32SerialPort port(portMap);
    Win32PortInspector portInspector(portMap);
    RegistrySystemInfoLauncher systemInfo;
#else
    QtSerialPortAdapter port(portMap);
    DevicePortInspector portInspector(portMap);
    DesktopSystemInfoLauncher systemInfo;
#endif
    SerialModule link(port, clock, log);
    link.Set_Port_Inspector(&portInspector);
    TavrelHardware hardware(settings, link, log, dialogs);
    Tuner tuner(hardware, dialogs);

    // The program's own settings, beside the user's Kestrane.ini. A malformed file has
    // been set aside; the box that says so comes once the main window is shown. A file
    // that could be neither read nor set aside is never stored over.
    ProgramSettingsFile programFile(userFiles.Folder());
    programFile.Remove_Stale_Temporary_Files();
    ProgramSettingsFile::Loaded programSettings = programFile.Load(Local_Date_Text());
    generator::GeneratorSettings& generatorSettings = programSettings.settings;
    const bool storeProgramFile = programSettings.storable;
    QtSweepTimer sweepTimer;
    SweepRunner sweeps(tuner, clock, sweepTimer, ParseLineSettings(kLineSettings)->baud);
    // Any change of frequency or level that is not the sweep's own ends it first.
    tuner.Set_Change_Observer([&sweeps] { sweeps.Change_Coming(); });
    Generator generator(tuner, sweeps, generatorSettings);
    // Changes are stored together once the event loop has run them all; at the end, the
    // last ones are stored before the program goes.
    QTimer storeProgramSettings;
    storeProgramSettings.setSingleShot(true);
    storeProgramSettings.setInterval(0);
    const auto store = [&] {
        storeProgramSettings.stop();
        if (storeProgramFile) programFile.Store(generatorSettings);
    };
    QObject::connect(&storeProgramSettings, &QTimer::timeout, store);
    generator.Set_Changed_Observer([&storeProgramSettings] { storeProgramSettings.start(); });
    CalibrationDialog calibration(settings, dialogs);

    // End_Program ends the process at once: no other handler runs after it, and the
    // files it wrote are already closed.
    std::unique_ptr<Startup> startup;
    frmMain* mainForm = nullptr;
    // What must be undone outside the process before it ends (the rpcbind registration).
    std::function<void()> beforeEnd;
    auto endProgram = [&startup, &beforeEnd] {
        if (beforeEnd) beforeEnd();
        startup->End_Program();
    };
    auto loadMainWindow = [&]() -> std::unique_ptr<QWidget> {
        auto window = std::make_unique<frmMain>(tuner, calibration, dialogs, systemInfo, endProgram);
        mainForm = window.get();
        return window;
    };
    startup = std::make_unique<Startup>(log, settings, link, hardware, ini, calibration, clock, dialogs,
                                        loadMainWindow, [](int code) { std::_Exit(code); });
    // A signal taken by an event loop: the main window's close once it exists, before
    // that the end that Cancel takes, with the port of a found instrument closed.
    const auto endOnSignal = [&startup] {
        if (QWidget* window = startup->MainWindow())
            window->close();
        else
            startup->End_Before_Running();
    };
    terminationSignals.Set_Handler(endOnSignal);
    startup->Hold_Signals_Once_Found(terminationSignals);
    // Closing during a sweep stores the value on the instrument: the sweep ends first,
    // then the program's own settings are stored, then the rest of the end runs.
    // What the Sweep window shows is kept too, though no sweep ran with it.
    GeneratorMenus* generatorMenus = nullptr;
    startup->Set_Before_End([&sweeps, &store, &generatorMenus] {
        sweeps.Stop();
        if (generatorMenus) generatorMenus->Sweep_Window().Keep_Settings();
        store();
    });

    if (!startup->Main()) return 0;
    if (programSettings.problem) dialogs.ShowMessage(*programSettings.problem, std::string(), MessageIcon::Information);
    // A level restored above the limit comes down to it, and a frequency the window
    // cannot show at the device into what it can, now that the instrument is set.
    generator.Hold_Limits();
    // The generator's menus, keys and windows in the main window, which owns them.
    generatorMenus = new GeneratorMenus(*mainForm, tuner, generator, sweeps, dialogs);
    // From here on the main window's event loop, or a box over it, takes every signal.
    terminationSignals.EnterRunning(endOnSignal);

    // Remote control, after the window it drives. Its section is read with the rest of
    // the settings; a section that cannot be read leaves it off and says why here only.
    std::string remoteProblem;
    const RemoteConfig remoteConfig = Read_Remote_Config(
        [&iniComponent](const std::string& key) { return iniComponent.Get_Value(IniFile::kFileName, "REMOTE", key); },
        remoteProblem);
    if (!remoteProblem.empty()) std::fprintf(stderr, "Kestrane: remote control is off: %s\n", remoteProblem.c_str());
    // Remote lines wait while a modal window of the program is open.
    ModalWatch modalWatch(tuner.Queue());
    TunerTarget remoteTarget(tuner, &generator);
    ScpiServer remoteServer(remoteTarget, tuner.Queue(), dialogs, remoteConfig.endpoint, nullptr, &generator);
    // The VXI-11 instrument starts and stops with the socket server; without rpcbind it
    // stays off and says why here, and the socket server is unaffected.
    std::unique_ptr<Vxi11Server> vxi11;
    if (remoteConfig.vxi11) vxi11 = std::make_unique<Vxi11Server>(remoteServer.Commands(), tuner.Queue(), remoteConfig.endpoint.address);
    beforeEnd = [&vxi11] {
        std::string problem;
        if (vxi11 && !vxi11->Unregister(problem))
            std::fprintf(stderr, "Kestrane: VXI-11 is still registered with rpcbind: %s\n", problem.c_str());
    };
    // A signal ends the run as closing the window does; remote clients are let go
    // first, so that no line runs while the program ends.
    terminationSignals.Set_Handler([&remoteServer, &vxi11, &beforeEnd, &startup] {
        beforeEnd();
        if (vxi11) vxi11->Stop();
        remoteServer.Stop();
        startup->MainWindow()->close();
    });
    // Whoever can reach the ports can tune the instrument: said each time the servers
    // start listening beyond this computer.
    auto startRemote = [&remoteServer, &remoteConfig, &vxi11] {
        if (!remoteServer.Start()) return false;
        std::string notice = Reach_Notice(remoteConfig.endpoint.address, remoteServer.Port());
        if (!notice.empty()) std::fprintf(stderr, "Kestrane: %s\n", notice.c_str());
        std::string problem;
        if (vxi11 && !vxi11->Start(problem)) {
            std::fprintf(stderr, "Kestrane: VXI-11 is off: %s\n", problem.c_str());
        } else if (vxi11 && !(notice = Reach_Notice(remoteConfig.endpoint.address, vxi11->Core_Port())).empty()) {
            std::fprintf(stderr, "Kestrane: VXI-11: %s\n", notice.c_str());
        }
        return true;
    };
    mainForm->Set_Remote_Switch([&remoteServer, &vxi11, startRemote](bool on) {
        if (on) return startRemote();
        if (vxi11) vxi11->Stop();
        remoteServer.Stop();
        return false;
    });
    if (remoteConfig.enabled) mainForm->Show_Remote_State(startRemote());

    return QApplication::exec();
}
