// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Why a port was not the instrument's. Each search pass records one refusal per port;
// the start-up box shows them, in words, behind its "Show Details..." button. The checks
// behind the words (does the device exist, may this user open it, who holds it) are the
// platform's and sit behind PortInspector.
#include <optional>
#include <string>
#include <vector>

namespace kestrane {

enum class PortRefusalKind {
    NotMapped,         // the port stands for no device at all
    NoDevice,          // nothing at its path
    PermissionDenied,  // the user may not read and write the device
    Busy,              // another program holds it
    NotSerial,         // something at the path, but not a serial device
    NotOpened,         // the open failed for another reason
    Silent,            // opened, but no answer at any address
    NoValidReply,      // opened, but what came back was not the instrument's answer
};

struct PortRefusal {
    int port = 0;
    std::string path;   // empty for a port that is not mapped
    PortRefusalKind kind = PortRefusalKind::NotOpened;
    std::string reason;  // in words, e.g. "no such device"

    bool operator==(const PortRefusal&) const = default;
};

// Finds out why a port could not be opened. Asked only after the open has failed.
class PortInspector {
public:
    virtual ~PortInspector() = default;
    // The device path the port stands for; no value for a port that is not mapped.
    virtual std::optional<std::string> PathOf(int port) = 0;
    // Why the port's device could not be opened.
    virtual PortRefusal WhyNotOpened(int port) = 0;
};

// The refusals as lines: one line per mapped port, "COM 5 (/dev/ttyUSB0): <reason>",
// then the ports that are not mapped folded into one line. Empty for no refusals.
std::string RefusalDetails(const std::vector<PortRefusal>& refusals);

}  // namespace kestrane
