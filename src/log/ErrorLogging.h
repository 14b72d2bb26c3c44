// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The event log: a plain text file beside the program, created anew every run. Every
// line reaches the operating system as soon as it is written, so it survives a crash
// or an abrupt end of the process. No operation reports a failure.
//
// The log is held for as long as it is open: with an exclusive flock, and on Windows
// open without delete or write sharing. A copy of the program that finds the old log
// held by a running copy leaves it alone and runs without a log. The new file is only
// ever created (O_CREAT | O_EXCL | O_NOFOLLOW, CREATE_NEW), never opened through a
// symbolic link or an existing file.
#include <cstdint>
#include <ctime>
#include <string>

namespace kestrane {

class ErrorLogging {
public:
    // programFolder: the folder that holds the executable.
    explicit ErrorLogging(std::string programFolder);
    ~ErrorLogging();
    ErrorLogging(const ErrorLogging&) = delete;
    ErrorLogging& operator=(const ErrorLogging&) = delete;

    // The full path of a file in the program's folder, with exactly one separator (a
    // backslash on Windows).
    std::string Log_File_Path(const std::string& fileName) const;
    // Deletes the old file (unless another copy holds it: then no log), creates a new one
    // and writes the date and time line.
    void Open_Log_File(const std::string& path);
    // Appends the text as one line ended by CR LF.
    void Write_Log(const std::string& line);
    void Close_Log_File();

private:
    std::string programFolder_;
    std::intptr_t file_ = -1;  // descriptor, or HANDLE on Windows; -1 when there is no log
};

// The time of day in the medium form of the user's LC_TIME: 12-hour hours and minutes with
// the AM/PM designator ("05:34 PM"), or 24-hour hours and minutes ("17:34") where the
// locale has no designators.
std::string Medium_Time_Text(const std::tm& time);

// The folder of the running executable ("/usr/bin" for "/usr/bin/kestrane"; on Windows
// "C:\Users\u\AppData\Local\Programs\Kestrane", a path of any length).
std::string ProgramFolder();

#ifdef _WIN32
// The folder for the event log on Windows: the program's folder when the user can
// create files there, else localAppData\Kestrane (%LOCALAPPDATA%), created when
// missing; when that cannot be made either, the program's folder (and so no log).
std::string Log_Folder(const std::string& programFolder, const std::string& localAppData);
#endif

#ifndef _WIN32
// The folder for the event log. A program in a folder the user can write (a copy run
// from where it was unpacked) keeps its log beside itself. An installed program's
// folder is not the user's: its log goes to the user's state folder, stateHome/kestrane
// ($XDG_STATE_HOME; an unset, empty or relative one means home/.local/state), created
// when missing. When that cannot be made either, the program's folder (and so no log).
std::string Log_Folder(const std::string& programFolder, const char* stateHome, const char* home);
#endif

}  // namespace kestrane
