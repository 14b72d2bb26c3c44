// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The serial-port component over Qt Serial Port. Port numbers become device paths
// through a PortMap; the QSerialPort itself is created the first time a port is opened.
//
// Qt keeps its own buffers in front of the operating system's, so the counts add both:
// bytes still to send are Qt's unsent bytes plus the driver's output queue (TIOCOUTQ),
// bytes waiting are Qt's read buffer plus the driver's input queue (FIONREAD). Nothing
// here relies on the event loop: writes are pushed and reads pulled in directly.
//
// When the device disappears (a USB adapter unplugged, a pseudo-terminal's other side
// closed) the port is closed at once, so that Qt never spins on a dead descriptor;
// every later operation fails until the port is opened again.
#include <memory>
#include <optional>

#include "link/LineSettings.h"
#include "link/SerialPort.h"

class QSerialPort;

namespace kestrane {

class PortMap;

class QtSerialPortAdapter final : public SerialPort {
public:
    // The map must outlive the adapter.
    explicit QtSerialPortAdapter(PortMap& map);
    ~QtSerialPortAdapter() override;
    QtSerialPortAdapter(const QtSerialPortAdapter&) = delete;
    QtSerialPortAdapter& operator=(const QtSerialPortAdapter&) = delete;

    // Ports 1..16 only; while a port is open, only that port may be selected.
    bool SetCommPort(std::int16_t port) override;
    // Malformed text is refused and the previous settings stay.
    bool SetSettings(const std::string& settings) override;
    // Only 1 (bytes) is offered.
    bool SetInputMode(int mode) override;
    // 0 reads everything waiting; n > 0 reads at most n bytes.
    bool SetInputLen(int length) override;
    // Opening fails for a port with no device path, a path that is not a character
    // device, a device that is busy or refuses the line settings; it never creates a
    // file. Closing a port that is not open succeeds.
    bool SetPortOpen(bool open) override;

    std::optional<int> OutBufferCount() override;
    bool Output(std::uint8_t byte) override;
    std::optional<int> InBufferCount() override;
    std::optional<std::vector<std::uint8_t>> Input() override;
    void WaitForInput(double seconds) override;
    // Asks the descriptor whether it has hung up before answering.
    bool DeviceLost() override;

    bool IsOpen() const;

private:
    QSerialPort& Port();
    bool ApplySettings();
    // Called after a failed operation: closes the port if the device is gone.
    void CheckDevice(int error);

    PortMap& map_;
    std::unique_ptr<QSerialPort> port_;
    int selected_ = 0;
    LineSettings settings_;
    int inputLen_ = 0;
    bool lost_ = false;  // closed because the device went away
};

}  // namespace kestrane
