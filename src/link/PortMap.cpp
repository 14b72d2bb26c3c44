// SPDX-License-Identifier: GPL-3.0-or-later
#include "link/PortMap.h"

#include <sys/stat.h>

#include <utility>

namespace kestrane {

PortMap::PortMap(Lookup lookup) : lookup_(std::move(lookup)) {}

// Port 6 gives /dev/ttyUSB1 (6 - 5). On Linux a port outside 1..16 gives an empty path.
std::string PortMap::DefaultPath(int port) {
#ifdef _WIN32
    return "COM" + std::to_string(port);
#else
    if (port >= 1 && port <= 4) return "/dev/ttyS" + std::to_string(port - 1);
    if (port >= 5 && port <= 12) return "/dev/ttyUSB" + std::to_string(port - 5);
    if (port >= 13 && port <= 16) return "/dev/ttyACM" + std::to_string(port - 13);
    return {};
#endif
}

// No value from the lookup gives the default path, and an empty text marks the port as absent.
// Every port is filled on each run, so the lookup is asked exactly once per port.
void PortMap::Load() {
    for (int port = kFirstPort; port <= kLastPort; ++port) {
        std::optional<std::string> configured;
        if (lookup_) configured = lookup_(port);
        if (!configured)
            paths_[port - 1] = DefaultPath(port);
        else if (configured->empty())
            paths_[port - 1] = std::nullopt;
        else
            paths_[port - 1] = std::move(*configured);
    }
    loaded_ = true;
}

// The range is checked before the map is loaded, so an invalid port never triggers a load.
std::optional<std::string> PortMap::DevicePath(int port) {
    if (port < kFirstPort || port > kLastPort) return std::nullopt;
    if (!loaded_) Load();
    return paths_[port - 1];
}

bool IsSerialDevice(const std::string& path) {
    if (path.empty()) return false;
#ifdef _WIN32
    // On Windows any non-empty text passes this check.
    return true;  // COM names are not files; the open itself tells
#else
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return false;  // follows symbolic links
    return S_ISCHR(info.st_mode);
#endif
}

}  // namespace kestrane
