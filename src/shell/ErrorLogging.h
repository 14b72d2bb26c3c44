#pragma once
// The event log: a plain text file beside the program, created anew every run. Every
// line reaches the operating system as soon as it is written, so it survives a crash
// or an abrupt end of the process. No operation reports a failure.
#include <string>

namespace kestrane {

class ErrorLogging {
public:
    // programFolder: the folder that holds the executable.
    explicit ErrorLogging(std::string programFolder);
    ~ErrorLogging();
    ErrorLogging(const ErrorLogging&) = delete;
    ErrorLogging& operator=(const ErrorLogging&) = delete;

    // The full path of a file in the program's folder, with exactly one separator.
    std::string Log_File_Path(const std::string& fileName) const;
    // Deletes the old file, creates a new one and writes the date and time line.
    void Open_Log_File(const std::string& path);
    // Appends the text as one line ended by CR LF.
    void Write_Log(const std::string& line);
    void Close_Log_File();

private:
    std::string programFolder_;
    int fd_ = -1;
};

// The folder of the running executable ("/usr/bin" for "/usr/bin/kestrane").
std::string ProgramFolder();

}  // namespace kestrane
