// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Starting the operating system's system-information tool, for the About dialog.
#include <functional>
#include <string>
#include <vector>

namespace kestrane {

class SystemInfoLauncher {
public:
    virtual ~SystemInfoLauncher() = default;
    // Starts the tool. False when there is none or it could not be started.
    virtual bool Start_System_Info() = 0;
};

// The desktop's own system-information or system-monitor program: the first of a fixed
// list of well-known programs that exists in the standard program folders, started
// detached, by its absolute path and without a shell. The file check and the start are
// replaceable so that the choice can be tested without starting anything.
class DesktopSystemInfoLauncher final : public SystemInfoLauncher {
public:
    using FileCheck = std::function<bool(const std::string& path)>;
    using ProgramStart = std::function<bool(const std::string& path)>;

    // Looks in the file system and starts through QProcess::startDetached.
    DesktopSystemInfoLauncher();
    DesktopSystemInfoLauncher(FileCheck isProgram, ProgramStart start);

    // The absolute paths tried, in order of preference.
    static const std::vector<std::string>& Candidates();

    bool Start_System_Info() override;

private:
    FileCheck isProgram_;
    ProgramStart start_;
};

}  // namespace kestrane
