// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A serial port that passes every operation on to another one. A test or benchmark that
// wants to note something about the traffic derives from it and overrides only the
// operations it watches, calling ForwardingPort's to pass them on.
#include "link/SerialPort.h"

namespace kestrane::test {

class ForwardingPort : public SerialPort {
public:
    explicit ForwardingPort(SerialPort& port) : port_(port) {}

    bool SetCommPort(std::int16_t port) override { return port_.SetCommPort(port); }
    bool SetSettings(const std::string& settings) override { return port_.SetSettings(settings); }
    bool SetInputMode(int mode) override { return port_.SetInputMode(mode); }
    bool SetInputLen(int length) override { return port_.SetInputLen(length); }
    bool SetPortOpen(bool open) override { return port_.SetPortOpen(open); }
    std::optional<int> OutBufferCount() override { return port_.OutBufferCount(); }
    bool Output(std::uint8_t byte) override { return port_.Output(byte); }
    std::optional<int> InBufferCount() override { return port_.InBufferCount(); }
    std::optional<std::vector<std::uint8_t>> Input() override { return port_.Input(); }
    void WaitForInput(double seconds) override { port_.WaitForInput(seconds); }
    bool DeviceLost() override { return port_.DeviceLost(); }

private:
    SerialPort& port_;
};

}  // namespace kestrane::test
