// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Where remote control listens and whether it starts with the program, from the
// optional section [REMOTE] of the settings file, which only the user writes:
//
// [REMOTE]
// ENABLED=1          0 or 1; missing means off
// PORT=5025          1..65535
// BIND=127.0.0.1     an IPv4 or IPv6 address; 0.0.0.0 listens on every IPv4 interface,
//                    :: on every interface, IPv4 and IPv6
// VXI11=1            0 or 1: also answer as a VXI-11 instrument; missing means on
#include <QHostAddress>

#include <functional>
#include <optional>
#include <string>

namespace kestrane {

struct RemoteEndpoint {
    static constexpr quint16 kDefaultPort = 5025;
    QHostAddress address{QHostAddress::LocalHost};
    quint16 port = kDefaultPort;
};

struct RemoteConfig {
    bool enabled = false;
    bool vxi11 = true;
    RemoteEndpoint endpoint;
};

// Reads the section through `value` (the text of a key, none when missing). A value
// that cannot be read leaves remote control off and says why in `problem`; a key that
// is missing or malformed keeps its default, so the menu can still start the server.
using RemoteValue = std::function<std::optional<std::string>(const std::string& key)>;
RemoteConfig Read_Remote_Config(const RemoteValue& value, std::string& problem);

// The warning for a server listening at an address other than loopback: "remote
// control is reachable from the network on :: port 5025". Empty for loopback.
std::string Reach_Notice(const QHostAddress& address, quint16 port);

}  // namespace kestrane
