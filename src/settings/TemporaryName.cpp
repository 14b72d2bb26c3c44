// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/TemporaryName.h"

#include <cstdio>
#include <random>

namespace kestrane {

namespace {

std::string RandomSuffix() {
    // One generator per thread, seeded once. "%08x" always gives eight lowercase hex digits for a
    // 32-bit value, the shape IsTemporaryName checks.
    static thread_local std::mt19937 generator{std::random_device{}()};
    char text[16];
    std::snprintf(text, sizeof text, "%08x", static_cast<unsigned>(generator()));
    return text;
}

}  // namespace

std::string TemporaryName(const std::string& fileName) { return "." + fileName + "." + RandomSuffix() + ".tmp"; }

bool IsTemporaryName(std::string_view name, const std::string& fileName) {
    const std::string head = "." + fileName + ".";
    constexpr std::string_view tail = ".tmp";
    // The length is checked first. For "Kestrane.ini" that is 14 for ".Kestrane.ini.", plus 8
    // digits, plus 4 for ".tmp", which is 26. Uppercase hex digits are refused.
    if (name.size() != head.size() + 8 + tail.size() || !name.starts_with(head) || !name.ends_with(tail))
        return false;
    for (char c : name.substr(head.size(), 8))
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

}  // namespace kestrane
