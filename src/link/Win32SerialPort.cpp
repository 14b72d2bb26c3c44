// SPDX-License-Identifier: GPL-3.0-or-later
#include "link/Win32SerialPort.h"

#include <windows.h>

#include <algorithm>
#include <cmath>
#include <thread>

#include "link/PortMap.h"

namespace kestrane {

namespace {

// Counts travel as 16-bit values.
int Clamp16(unsigned long long count) { return static_cast<int>(std::min<unsigned long long>(count, 32767)); }

// Driver buffers asked for at open; the driver may keep its own sizes.
constexpr DWORD kQueueBytes = 4096;
// A single write of one byte that the line cannot take within this time has failed.
constexpr DWORD kWriteTimeoutMs = 500;

BYTE ToDcbParity(char parity) {
    switch (parity) {
    case 'E': return EVENPARITY;
    case 'O': return ODDPARITY;
    case 'M': return MARKPARITY;
    case 'S': return SPACEPARITY;
    default: return NOPARITY;
    }
}

BYTE ToDcbStopBits(int times2) {
    if (times2 == 3) return ONE5STOPBITS;
    if (times2 == 4) return TWOSTOPBITS;
    return ONESTOPBIT;
}

std::wstring Wide(const std::string& text) {
    if (text.empty()) return {};
    const int n = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(std::max(n, 0)), L'\0');
    if (n > 0) ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), n);
    return wide;
}

}  // namespace

std::string Win32DeviceName(const std::string& path) {
    if (path.rfind("\\\\", 0) == 0) return path;
    return "\\\\.\\" + path;
}

bool IsWin32DeviceLoss(unsigned long error) {
    switch (error) {
    case ERROR_BAD_COMMAND:
    case ERROR_ACCESS_DENIED:
    case ERROR_OPERATION_ABORTED:
    case ERROR_DEVICE_NOT_CONNECTED:
    case ERROR_DEVICE_REMOVED:
    case ERROR_INVALID_HANDLE:
    case ERROR_GEN_FAILURE:
    case ERROR_NOT_READY:
        return true;
    default:
        return false;
    }
}

Win32SerialPort::Win32SerialPort(PortMap& map) : map_(map) {}

Win32SerialPort::~Win32SerialPort() { CloseHandleNow(); }

void Win32SerialPort::CloseHandleNow() {
    if (!handle_) return;
    ::CloseHandle(static_cast<HANDLE>(handle_));
    handle_ = nullptr;
    held_.clear();
}

void Win32SerialPort::CheckDevice(unsigned long error) {
    if (IsOpen() && IsWin32DeviceLoss(error)) {
        CloseHandleNow();
        lost_ = true;
    }
}

bool Win32SerialPort::SetCommPort(std::int16_t port) {
    if (port < PortMap::kFirstPort || port > PortMap::kLastPort) return false;
    if (IsOpen() && port != selected_) return false;
    selected_ = port;
    return true;
}

bool Win32SerialPort::SetSettings(const std::string& text) {
    std::optional<LineSettings> parsed = ParseLineSettings(text);
    if (!parsed) return false;
    settings_ = *parsed;
    return !IsOpen() || ApplySettings();
}

bool Win32SerialPort::SetInputMode(int mode) { return mode == 1; }

bool Win32SerialPort::SetInputLen(int length) {
    if (length < 0) return false;
    inputLen_ = length;
    return true;
}

bool Win32SerialPort::ApplySettings() {
    HANDLE h = static_cast<HANDLE>(handle_);
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!::GetCommState(h, &dcb)) return false;
    dcb.BaudRate = static_cast<DWORD>(settings_.baud);
    dcb.ByteSize = static_cast<BYTE>(settings_.dataBits);
    dcb.Parity = ToDcbParity(settings_.parity);
    dcb.fParity = settings_.parity != 'N';
    dcb.StopBits = ToDcbStopBits(settings_.stopBitsTimes2);
    dcb.fBinary = TRUE;
    // No flow control; DTR and RTS stay raised while the port is open, as a terminal
    // device's lines are on other systems.
    dcb.fOutxCtsFlow = FALSE;
    dcb.fOutxDsrFlow = FALSE;
    dcb.fDsrSensitivity = FALSE;
    dcb.fDtrControl = DTR_CONTROL_ENABLE;
    dcb.fRtsControl = RTS_CONTROL_ENABLE;
    dcb.fOutX = FALSE;
    dcb.fInX = FALSE;
    dcb.fNull = FALSE;
    dcb.fErrorChar = FALSE;
    // A line error must not stop all further reads and writes until it is cleared.
    dcb.fAbortOnError = FALSE;
    return ::SetCommState(h, &dcb) != 0;
}

bool Win32SerialPort::SetPortOpen(bool open) {
    if (!open) {
        CloseHandleNow();
        return true;
    }
    if (IsOpen() || selected_ == 0) return false;
    std::optional<std::string> path = map_.DevicePath(selected_);
    if (!path || path->empty()) {
        lastOpenError_ = ERROR_FILE_NOT_FOUND;
        return false;
    }
    // No sharing: a port that another program holds is refused with ERROR_ACCESS_DENIED.
    HANDLE h = ::CreateFileW(Wide(Win32DeviceName(*path)).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                             OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        lastOpenError_ = ::GetLastError();
        return false;
    }
    handle_ = h;
    held_.clear();
    std::fill(std::begin(timeouts_), std::end(timeouts_), ~0UL);
    // A device that has no line state is no serial port (a printer, a file).
    DCB probe{};
    probe.DCBlength = sizeof probe;
    if (!::GetCommState(h, &probe)) {
        lastOpenError_ = ERROR_INVALID_FUNCTION;
        CloseHandleNow();
        return false;
    }
    ::SetupComm(h, kQueueBytes, kQueueBytes);
    COMMTIMEOUTS timeouts{};
    timeouts.ReadIntervalTimeout = MAXDWORD;  // reads return at once until a wait asks otherwise
    timeouts.WriteTotalTimeoutConstant = kWriteTimeoutMs;
    if (!ApplySettings() || !::SetCommTimeouts(h, &timeouts)) {
        lastOpenError_ = ::GetLastError();
        CloseHandleNow();
        return false;
    }
    timeouts_[0] = MAXDWORD;
    timeouts_[1] = 0;
    timeouts_[2] = 0;
    // A fresh port starts empty: nothing from before the open is taken for a reply.
    ::PurgeComm(h, PURGE_RXABORT | PURGE_RXCLEAR | PURGE_TXABORT | PURGE_TXCLEAR);
    lastOpenError_ = 0;
    lost_ = false;
    return true;
}

std::optional<int> Win32SerialPort::OutBufferCount() {
    if (!IsOpen()) return std::nullopt;
    DWORD errors = 0;
    COMSTAT status{};
    if (!::ClearCommError(static_cast<HANDLE>(handle_), &errors, &status)) {
        CheckDevice(::GetLastError());
        return std::nullopt;
    }
    return Clamp16(status.cbOutQue);
}

bool Win32SerialPort::Output(std::uint8_t byte) {
    if (!IsOpen()) return false;
    DWORD written = 0;
    if (!::WriteFile(static_cast<HANDLE>(handle_), &byte, 1, &written, nullptr)) {
        CheckDevice(::GetLastError());
        return false;
    }
    return written == 1;
}

std::optional<int> Win32SerialPort::InBufferCount() {
    if (!IsOpen()) return std::nullopt;
    DWORD errors = 0;
    COMSTAT status{};
    if (!::ClearCommError(static_cast<HANDLE>(handle_), &errors, &status)) {
        CheckDevice(::GetLastError());
        return std::nullopt;
    }
    return Clamp16(held_.size() + status.cbInQue);
}

bool Win32SerialPort::ReadInto(unsigned long intervalMs, unsigned long multiplierMs, unsigned long constantMs,
                               std::size_t most) {
    HANDLE h = static_cast<HANDLE>(handle_);
    if (timeouts_[0] != intervalMs || timeouts_[1] != multiplierMs || timeouts_[2] != constantMs) {
        COMMTIMEOUTS timeouts{};
        timeouts.ReadIntervalTimeout = intervalMs;
        timeouts.ReadTotalTimeoutMultiplier = multiplierMs;
        timeouts.ReadTotalTimeoutConstant = constantMs;
        timeouts.WriteTotalTimeoutConstant = kWriteTimeoutMs;
        if (!::SetCommTimeouts(h, &timeouts)) {
            CheckDevice(::GetLastError());
            return false;
        }
        timeouts_[0] = intervalMs;
        timeouts_[1] = multiplierMs;
        timeouts_[2] = constantMs;
    }
    std::uint8_t buffer[512];
    DWORD got = 0;
    if (!::ReadFile(h, buffer, static_cast<DWORD>(std::min(most, sizeof buffer)), &got, nullptr)) {
        CheckDevice(::GetLastError());
        return false;
    }
    held_.insert(held_.end(), buffer, buffer + got);
    return true;
}

std::optional<std::vector<std::uint8_t>> Win32SerialPort::Input() {
    if (!IsOpen()) return std::nullopt;
    // Everything the driver holds, read without waiting: a read returns what is there.
    for (;;) {
        DWORD errors = 0;
        COMSTAT status{};
        if (!::ClearCommError(static_cast<HANDLE>(handle_), &errors, &status)) {
            CheckDevice(::GetLastError());
            return std::nullopt;
        }
        if (status.cbInQue == 0) break;
        const std::size_t before = held_.size();
        if (!ReadInto(MAXDWORD, 0, 0, status.cbInQue)) return std::nullopt;
        if (held_.size() == before) break;
    }
    std::vector<std::uint8_t> data;
    if (inputLen_ > 0 && held_.size() > static_cast<std::size_t>(inputLen_)) {
        data.assign(held_.begin(), held_.begin() + inputLen_);
        held_.erase(held_.begin(), held_.begin() + inputLen_);
    } else {
        data.swap(held_);
    }
    return data;
}

void Win32SerialPort::WaitForInput(double seconds) {
    if (seconds <= 0) return;
    // Whole milliseconds, rounded up, so a short wait never becomes a zero-time poll.
    const DWORD ms = static_cast<DWORD>(std::min(std::ceil(seconds * 1000.0), 60000.0));
    const ULONGLONG start = ::GetTickCount64();
    if (IsOpen()) {
        // A read of one byte bounded only by its total time: it returns as soon as a byte
        // has arrived, or empty after ms. (The "return at the first byte" form of a longer
        // read is not honoured everywhere; a read that is full after one byte is.)
        if (ReadInto(0, 0, ms, 1)) return;
    }
    // Closed, or a read that failed early: sleep out the rest rather than spin.
    const ULONGLONG spent = ::GetTickCount64() - start;
    if (spent < ms) std::this_thread::sleep_for(std::chrono::milliseconds(ms - spent));
}

bool Win32SerialPort::DeviceLost() {
    if (IsOpen()) {
        DWORD errors = 0;
        COMSTAT status{};
        if (!::ClearCommError(static_cast<HANDLE>(handle_), &errors, &status)) CheckDevice(::GetLastError());
    }
    return lost_;
}

}  // namespace kestrane
