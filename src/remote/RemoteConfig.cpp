// SPDX-License-Identifier: GPL-3.0-or-later
#include "remote/RemoteConfig.h"

#include <charconv>

namespace kestrane {

// Each key is read on its own: a bad value is reported, but the other keys are still read, so a
// good PORT or BIND is kept even when ENABLED is malformed.
RemoteConfig Read_Remote_Config(const RemoteValue& value, std::string& problem) {
    RemoteConfig config;
    problem.clear();
    // Only the first problem is kept: with ENABLED=2 and PORT=0, `problem` names ENABLED alone.
    const auto complain = [&problem](const std::string& text) {
        if (problem.empty()) problem = text;
    };

    // Starts off, so a section without ENABLED leaves remote control disabled even when every
    // other key is valid.
    bool enabled = false;
    if (const std::optional<std::string> text = value("ENABLED")) {
        if (*text == "1") {
            enabled = true;
        } else if (*text != "0") {
            complain("[REMOTE] ENABLED=" + *text + " is not 0 or 1");
        }
    }
    if (const std::optional<std::string> text = value("VXI11")) {
        if (*text == "0") {
            config.vxi11 = false;
        } else if (*text != "1") {
            complain("[REMOTE] VXI11=" + *text + " is not 0 or 1");
        }
    }
    if (const std::optional<std::string> text = value("PORT")) {
        unsigned port = 0;
        // from_chars into an unsigned takes no sign and no leading space, and `end` must reach the
        // text's end, so "-1", " 5025" and "5025x" are all refused.
        const auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), port);
        if (error != std::errc{} || end != text->data() + text->size() || port < 1 || port > 65535) {
            complain("[REMOTE] PORT=" + *text + " is not a port number from 1 to 65535");
        } else {
            config.endpoint.port = static_cast<quint16>(port);
        }
    }
    if (const std::optional<std::string> text = value("BIND")) {
        QHostAddress address;
        if (!address.setAddress(QString::fromStdString(*text))) {
            complain("[REMOTE] BIND=" + *text + " is not an IP address");
        } else {
            config.endpoint.address = address;
        }
    }
    // A problem with any key turns remote control off, even when ENABLED=1 itself read fine.
    config.enabled = enabled && problem.empty();
    return config;
}

std::string Reach_Notice(const QHostAddress& address, quint16 port) {
    if (address.isLoopback()) return {};
    return "remote control is reachable from the network on " + address.toString().toStdString() + " port " +
           std::to_string(port);
}

}  // namespace kestrane
