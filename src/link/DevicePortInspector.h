// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Why a port's device could not be opened, found out the way a person at a Linux shell
// would: does the path exist and name a terminal device, may this user read and write it
// (and if not, which group owns it and whether the user is in it), and does another
// program hold it (its lock file in /var/lock or /run/lock). Only then is the device
// itself asked, by an open that is closed at once: "busy" sends the search for the
// holder on to the open descriptors seen in /proc.
#include <string>
#include <vector>

#include "link/PortRefusal.h"

namespace kestrane {

class PortMap;

// What decides the words of a permission refusal.
struct PermissionFacts {
    std::string user;       // the user's login name
    std::string owner;      // the device's owning user
    std::string group;      // the device's owning group
    unsigned mode = 0;      // permission bits, e.g. 0660
    bool inGroupNow = false;      // this session has the group
    bool inGroupDatabase = false;  // the user is listed in the group (takes effect at the next login)
};

// "permission denied: group dialout owns it and you (alice) are not in that group; ..."
std::string PermissionReason(const PermissionFacts& facts);

// Where the inspector looks for lock files and processes; tests point it elsewhere.
struct InspectorPlaces {
    std::vector<std::string> lockFolders{"/var/lock", "/run/lock"};
    std::string procRoot = "/proc";
    std::string sysRoot = "/sys";
};

class DevicePortInspector final : public PortInspector {
public:
    // The map must outlive the inspector.
    explicit DevicePortInspector(PortMap& map, InspectorPlaces places = InspectorPlaces());

    std::optional<std::string> PathOf(int port) override;
    PortRefusal WhyNotOpened(int port) override;

    // The refusal for a device path alone (port left 0).
    PortRefusal Inspect(const std::string& path);

private:
    // "NAME (PID n)" of a live process that a lock file for the device names.
    std::optional<std::string> LockHolder(const std::string& path);
    // "NAME (PID n)" of a process whose open descriptors we may see that has the device open.
    std::optional<std::string> OpenHolder(unsigned long device);
    // True when the kernel files the device under a class other than tty (/dev/null, a
    // sound card); pseudo-terminals have no such entry and are not known to be anything else.
    bool KnownNotTerminal(unsigned long device);
    std::string ProcessName(long pid);

    PortMap& map_;
    InspectorPlaces places_;
};

}  // namespace kestrane
