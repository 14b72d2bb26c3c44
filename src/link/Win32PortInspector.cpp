// SPDX-License-Identifier: GPL-3.0-or-later
#include "link/Win32PortInspector.h"

#include <windows.h>

#include "link/PortMap.h"
#include "link/Win32SerialPort.h"

namespace kestrane {

namespace {

// The system's own words for an error, without the line break it ends with.
std::string SystemMessage(unsigned long error) {
    char* text = nullptr;
    // FORMAT_MESSAGE_ALLOCATE_BUFFER makes the system allocate the text, so the pointer's address
    // is passed, cast, as the buffer; the returned count excludes the terminating null.
    const DWORD n = ::FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                         FORMAT_MESSAGE_IGNORE_INSERTS,
                                     nullptr, error, 0, reinterpret_cast<char*>(&text), 0, nullptr);
    // When the system has no text for the code, the message falls back to the number, such as
    // "error 1234".
    std::string message = n > 0 && text ? std::string(text, n) : "error " + std::to_string(error);
    if (text) ::LocalFree(text);
    // Trailing line breaks, spaces and periods are trimmed, so the text can end a reason such as
    // "could not be opened: ...".
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' ' ||
                                message.back() == '.'))
        message.pop_back();
    return message;
}

}  // namespace

// Maps the error of a fresh open attempt to a refusal kind and reason, with the port left 0 for
// the caller. ERROR_SUCCESS means the device opens now, and `serial` tells whether it answered the
// comm-state query.
PortRefusal Win32Refusal(const std::string& path, unsigned long error, bool serial) {
    PortRefusal refusal{0, path, PortRefusalKind::NotOpened, "could not be opened"};
    switch (error) {
    case ERROR_SUCCESS:
        if (serial) {
            refusal.reason = "could not be opened, although it opens now";
        } else {
            refusal.kind = PortRefusalKind::NotSerial;
            refusal.reason = "not a serial port";
        }
        return refusal;
    // The open asks for no sharing, so either error means another handle holds the device.
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
        refusal.kind = PortRefusalKind::Busy;
        refusal.reason = "busy: in use by another program";
        return refusal;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_BAD_NETPATH:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
        refusal.kind = PortRefusalKind::NoDevice;
        refusal.reason = "no such device";
        return refusal;
    default:
        refusal.reason = "could not be opened: " + SystemMessage(error);
        return refusal;
    }
}

Win32PortInspector::Win32PortInspector(PortMap& map) : map_(map) {}

std::optional<std::string> Win32PortInspector::PathOf(int port) { return map_.DevicePath(port); }

// Retries the open exclusively, never creating a file, and explains the result.
PortRefusal Win32PortInspector::WhyNotOpened(int port) {
    std::optional<std::string> path = map_.DevicePath(port);
    if (!path) return {port, {}, PortRefusalKind::NotMapped, "not mapped to a device"};
    const std::string device = Win32DeviceName(*path);
    // The first call measures the UTF-16 length including the terminator; if it fails, the string
    // holds one null, so CreateFileW gets an empty name.
    const int n = ::MultiByteToWideChar(CP_UTF8, 0, device.c_str(), -1, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(n > 0 ? n : 1), L'\0');
    if (n > 0) ::MultiByteToWideChar(CP_UTF8, 0, device.c_str(), -1, wide.data(), n);
    HANDLE h = ::CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    unsigned long error = ERROR_SUCCESS;
    bool serial = false;
    if (h == INVALID_HANDLE_VALUE) {
        error = ::GetLastError();
    } else {
        // GetCommState succeeds only on a communications device, which tells a serial port from
        // another file that opens.
        DCB state{};
        state.DCBlength = sizeof state;
        serial = ::GetCommState(h, &state) != 0;
        ::CloseHandle(h);
    }
    PortRefusal refusal = Win32Refusal(*path, error, serial);
    refusal.port = port;
    return refusal;
}

}  // namespace kestrane
