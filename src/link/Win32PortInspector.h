// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Why a COM port could not be opened, asked of Windows itself: the port's device is
// opened once more, exclusively, and closed at once. Access denied means another program
// holds it; file or path not found means there is no such device; a device that opens
// but has no line state (a printer port, a file) is no serial port.
#include <string>

#include "link/PortRefusal.h"

namespace kestrane {

class PortMap;

// The refusal that a failed exclusive open of `path` with Win32 error `error` stands
// for (port left 0); `serial` tells, for an open that succeeded, whether the device has
// a line state.
PortRefusal Win32Refusal(const std::string& path, unsigned long error, bool serial);

class Win32PortInspector final : public PortInspector {
public:
    // The map must outlive the inspector.
    explicit Win32PortInspector(PortMap& map);

    std::optional<std::string> PathOf(int port) override;
    PortRefusal WhyNotOpened(int port) override;

private:
    PortMap& map_;
};

}  // namespace kestrane
