// SPDX-License-Identifier: GPL-3.0-or-later
#include "link/PortRefusal.h"

namespace kestrane {

namespace {

// "2-4, 6, 9-16" for ascending port numbers.
std::string PortRanges(const std::vector<int>& ports) {
    // Each run of consecutive numbers becomes one piece. For 2, 3, 4, 6 the result is "2-4, 6".
    std::string text;
    for (std::size_t i = 0; i < ports.size();) {
        std::size_t j = i;
        while (j + 1 < ports.size() && ports[j + 1] == ports[j] + 1) ++j;
        if (!text.empty()) text += ", ";
        text += std::to_string(ports[i]);
        // Appended piece by piece: GCC 12 takes `"-" + number` for an overlapping copy (-Wrestrict).
        if (j > i) {
            text += '-';
            text += std::to_string(ports[j]);
        }
        i = j + 1;
    }
    return text;
}

}  // namespace

// Unmapped ports are held back and folded into one last line after the per-port lines. The final
// newline is dropped, and no refusals give empty text.
std::string RefusalDetails(const std::vector<PortRefusal>& refusals) {
    std::string text;
    std::vector<int> unmapped;
    for (const PortRefusal& refusal : refusals) {
        if (refusal.kind == PortRefusalKind::NotMapped) {
            unmapped.push_back(refusal.port);
            continue;
        }
        text += "COM " + std::to_string(refusal.port);
        // Only a port that has a path shows it in parentheses.
        if (!refusal.path.empty()) text += " (" + refusal.path + ")";
        text += ": " + refusal.reason + "\n";
    }
    if (!unmapped.empty())
        text += "COM " + PortRanges(unmapped) + ": not mapped to a device (left empty in [PORTS])\n";
    if (!text.empty()) text.pop_back();
    return text;
}

}  // namespace kestrane
