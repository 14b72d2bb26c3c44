// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/SystemInfoLauncher.h"

#include <QFileInfo>
#include <QProcess>

namespace kestrane {

namespace {

bool IsExecutableFile(const std::string& path) {
    const QFileInfo info(QString::fromStdString(path));
    return info.isFile() && info.isExecutable();
}

bool StartDetached(const std::string& path) {
    // No arguments and no shell: the path is the program itself.
    return QProcess::startDetached(QString::fromStdString(path), {});
}

}  // namespace

DesktopSystemInfoLauncher::DesktopSystemInfoLauncher() : DesktopSystemInfoLauncher(IsExecutableFile, StartDetached) {}

DesktopSystemInfoLauncher::DesktopSystemInfoLauncher(FileCheck isProgram, ProgramStart start)
    : isProgram_(std::move(isProgram)), start_(std::move(start)) {}

const std::vector<std::string>& DesktopSystemInfoLauncher::Candidates() {
    static const std::vector<std::string> paths = [] {
        // A hardware overview first, then the system monitors of the common desktops.
        const char* const programs[] = {"hardinfo",           "gnome-system-monitor", "ksysguard",
                                        "plasma-systemmonitor", "xfce4-taskmanager",    "lxtask"};
        const char* const folders[] = {"/usr/bin/", "/usr/local/bin/", "/bin/"};
        std::vector<std::string> list;
        for (const char* program : programs)
            for (const char* folder : folders) list.push_back(std::string(folder) + program);
        return list;
    }();
    return paths;
}

bool DesktopSystemInfoLauncher::Start_System_Info() {
    for (const std::string& path : Candidates()) {
        // The first program found is the one used; if it does not start, that is the answer.
        if (isProgram_(path)) return start_(path);
    }
    return false;
}

RegistrySystemInfoLauncher::RegistrySystemInfoLauncher(ValueReader read, FileCheck isFile, ProgramStart start)
    : read_(std::move(read)), isFile_(std::move(isFile)), start_(std::move(start)) {}

bool RegistrySystemInfoLauncher::Start_System_Info() {
    if (std::optional<std::string> path = read_(kMsinfoKey, "PATH")) return start_(*path);
    if (std::optional<std::string> folder = read_(kLocationKey, "MSINFO")) {
        const std::string path = *folder + "\\MSINFO32.EXE";
        if (isFile_(path)) return start_(path);
    }
    return false;
}

}  // namespace kestrane
