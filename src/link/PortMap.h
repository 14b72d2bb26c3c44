// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Which device a port number stands for. Ports 1..16 each map to a device path: the
// settings file may name one per port, and a port it does not name takes the platform's
// default. The map is read once, on first use, and kept for the rest of the run.
#include <array>
#include <functional>
#include <optional>
#include <string>

namespace kestrane {

class PortMap {
public:
    static constexpr int kFirstPort = 1;
    static constexpr int kLastPort = 16;

    // Given a port number, the path configured for it: no value means "use the default",
    // an empty text means "this port does not exist".
    using Lookup = std::function<std::optional<std::string>(int port)>;

    // Without a lookup every port takes its default.
    explicit PortMap(Lookup lookup = nullptr);

    // The device path of a port; no value for a port outside 1..16 or one configured as
    // absent. The first call reads the whole map.
    std::optional<std::string> DevicePath(int port);

    // The platform's path for a port in 1..16. Linux: COM1..4 -> /dev/ttyS0..3,
    // COM5..12 -> /dev/ttyUSB0..7, COM13..16 -> /dev/ttyACM0..3. Windows: "COMn".
    static std::string DefaultPath(int port);

private:
    void Load();

    Lookup lookup_;
    bool loaded_ = false;
    std::array<std::optional<std::string>, kLastPort> paths_{};
};

// True when the path names a character device, directly or through symbolic links.
// A folder, a plain file, a missing path or an empty text is not one. Nothing is created.
bool IsSerialDevice(const std::string& path);

}  // namespace kestrane
