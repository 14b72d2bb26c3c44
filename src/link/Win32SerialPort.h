// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The serial-port component over the Win32 communications API, synchronous I/O only.
// Port numbers become device names through a PortMap ("COM3" is opened as \\.\COM3).
//
// The port is opened exclusively, at the line settings given, with DTR and RTS raised
// while it is open and no flow control. Counts come from ClearCommError (cbOutQue,
// cbInQue). Every read is bounded by COMMTIMEOUTS: Input takes what is waiting and
// returns at once; WaitForInput blocks in a read of one byte that returns as soon as it
// arrives or its time is up, and keeps that byte in front of the driver's queue, so
// nothing spins and nothing is lost.
//
// When the device disappears (a USB adapter unplugged: calls fail with
// ERROR_BAD_COMMAND, ERROR_ACCESS_DENIED or ERROR_OPERATION_ABORTED) the handle is
// closed at once; every later operation fails until the port is opened again.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "link/LineSettings.h"
#include "link/SerialPort.h"

namespace kestrane {

class PortMap;

// The name that CreateFile needs for a port's device: "COM12" and "LPT1" become
// "\\.\COM12" and "\\.\LPT1"; a name that already starts with "\\" is kept.
std::string Win32DeviceName(const std::string& path);

// True for the error codes with which Windows reports a device that has gone.
bool IsWin32DeviceLoss(unsigned long error);

class Win32SerialPort final : public SerialPort {
public:
    // The map must outlive the adapter.
    explicit Win32SerialPort(PortMap& map);
    ~Win32SerialPort() override;
    Win32SerialPort(const Win32SerialPort&) = delete;
    Win32SerialPort& operator=(const Win32SerialPort&) = delete;

    // Ports 1..16 only; while a port is open, only that port may be selected.
    bool SetCommPort(std::int16_t port) override;
    // Malformed text is refused and the previous settings stay.
    bool SetSettings(const std::string& settings) override;
    // Only 1 (bytes) is offered.
    bool SetInputMode(int mode) override;
    // 0 reads everything waiting; n > 0 reads at most n bytes.
    bool SetInputLen(int length) override;
    // Opening fails for a port with no device, one held by another program, a device that
    // is no serial port or one that refuses the line settings. Closing a closed port
    // succeeds.
    bool SetPortOpen(bool open) override;

    std::optional<int> OutBufferCount() override;
    bool Output(std::uint8_t byte) override;
    std::optional<int> InBufferCount() override;
    std::optional<std::vector<std::uint8_t>> Input() override;
    void WaitForInput(double seconds) override;
    bool DeviceLost() override;

    bool IsOpen() const { return handle_ != nullptr; }
    // The Win32 error of the last open that failed (0 after a successful one).
    unsigned long LastOpenError() const { return lastOpenError_; }

private:
    bool ApplySettings();
    // Reads at most `most` bytes into held_ with the given bounds; false when the read failed.
    bool ReadInto(unsigned long intervalMs, unsigned long multiplierMs, unsigned long constantMs, std::size_t most);
    // Called after a failed call: closes the port if the error says the device is gone.
    void CheckDevice(unsigned long error);
    void CloseHandleNow();

    PortMap& map_;
    void* handle_ = nullptr;
    int selected_ = 0;
    LineSettings settings_;
    int inputLen_ = 0;
    bool lost_ = false;
    unsigned long lastOpenError_ = 0;
    // Bytes a wait has read from the driver, oldest first, not yet handed out by Input.
    std::vector<std::uint8_t> held_;
    // The read bounds now set on the handle, so they are set only when they change.
    unsigned long timeouts_[3] = {~0UL, ~0UL, ~0UL};
};

}  // namespace kestrane
