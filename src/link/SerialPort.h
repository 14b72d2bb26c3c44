// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The serial-port component: the operations the link needs of a serial port. Each
// operation reports failure to its caller instead of throwing; the link turns failures
// into status codes.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kestrane {

class SerialPort {
public:
    virtual ~SerialPort() = default;

    // Selects the port (1..16) on which the next open or close acts.
    virtual bool SetCommPort(std::int16_t port) = 0;
    // Line settings text such as "19200, N, 8, 1".
    virtual bool SetSettings(const std::string& settings) = 0;
    // 1: input is delivered as bytes.
    virtual bool SetInputMode(int mode) = 0;
    // 0: one read returns every byte waiting.
    virtual bool SetInputLen(int length) = 0;
    // Opens or closes the selected port.
    virtual bool SetPortOpen(bool open) = 0;

    // Bytes queued for sending and not yet sent; no value when the read failed.
    virtual std::optional<int> OutBufferCount() = 0;
    // Queues one byte for sending.
    virtual bool Output(std::uint8_t byte) = 0;
    // Received bytes waiting to be read; no value when the read failed.
    virtual std::optional<int> InBufferCount() = 0;
    // Every waiting byte, oldest first, removed from the input; no value on failure.
    virtual std::optional<std::vector<std::uint8_t>> Input() = 0;

    // Blocks until more input may have arrived or `seconds` have passed, whichever is
    // first. Lets the link wait for a reply without spinning.
    virtual void WaitForInput(double seconds) = 0;

    // True once the open port's device has gone (hung up, unplugged, failing with I/O
    // errors); the port is closed by then and every operation on it fails. A later
    // successful open clears it. A port that cannot tell never reports a loss.
    virtual bool DeviceLost() { return false; }
};

}  // namespace kestrane
