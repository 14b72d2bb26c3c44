// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Starting the operating system's system-information tool, for the About dialog.
#include <functional>
#include <optional>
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

// The Windows way: the system-information tool that the registry names. First the value
// "PATH" of HKEY_LOCAL_MACHINE\SOFTWARE\Microsoft\Shared Tools\MSINFO, started as it is;
// else the value "MSINFO" of ...\Shared Tools Location with "\MSINFO32.EXE" appended,
// started only if that file exists. The registry, the file check and the start are
// replaceable so that the choice can be tested on any system.
class RegistrySystemInfoLauncher final : public SystemInfoLauncher {
public:
    // The text of a value under HKEY_LOCAL_MACHINE; no value when it could not be read.
    using ValueReader = std::function<std::optional<std::string>(const std::string& key, const std::string& name)>;
    using FileCheck = std::function<bool(const std::string& path)>;
    using ProgramStart = std::function<bool(const std::string& path)>;

    static constexpr const char* kMsinfoKey = "SOFTWARE\\Microsoft\\Shared Tools\\MSINFO";
    static constexpr const char* kLocationKey = "SOFTWARE\\Microsoft\\Shared Tools Location";

#ifdef _WIN32
    // Reads the registry (GetKeyValue), checks for a normal file and starts the program
    // with a normal, focused window.
    RegistrySystemInfoLauncher();
#endif
    RegistrySystemInfoLauncher(ValueReader read, FileCheck isFile, ProgramStart start);

    bool Start_System_Info() override;

private:
    ValueReader read_;
    FileCheck isFile_;
    ProgramStart start_;
};

#ifdef _WIN32
// One registry value under HKEY_LOCAL_MACHINE as text, read with the 8-bit functions and
// only the rights a query needs: a text value (type 1) as it is, up to its terminating
// zero; a 32-bit number (type 4) as "&h" and the upper-case hexadecimal digits of its
// bytes from the last to the first; any other type as an empty text. No value when the
// key or the value could not be read.
std::optional<std::string> GetKeyValue(const std::string& key, const std::string& name);
#endif

}  // namespace kestrane
