// SPDX-License-Identifier: GPL-3.0-or-later
#include "link/LineSettings.h"

#include <charconv>
#include <vector>

namespace kestrane {

namespace {

std::string_view Trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// The whole text must be digits, with at most a leading '-'. Blanks, a '+', trailing characters,
// empty text and int overflow all give no value.
std::optional<int> WholeNumber(std::string_view text) {
    int value = 0;
    const char* end = text.data() + text.size();
    auto [ptr, error] = std::from_chars(text.data(), end, value);
    if (text.empty() || error != std::errc() || ptr != end) return std::nullopt;
    return value;
}

}  // namespace

// The text is split at every comma, so a trailing comma adds an empty item and makes five items.
// For "19200, N, 8, 1" the items are 19200, N, 8 and 1.
std::optional<LineSettings> ParseLineSettings(std::string_view text) {
    std::vector<std::string_view> items;
    for (;;) {
        std::size_t comma = text.find(',');
        items.push_back(Trim(text.substr(0, comma)));
        if (comma == std::string_view::npos) break;
        text.remove_prefix(comma + 1);
    }
    if (items.size() != 4) return std::nullopt;

    LineSettings settings;
    auto baud = WholeNumber(items[0]);
    if (!baud || *baud < 50 || *baud > 4'000'000) return std::nullopt;
    settings.baud = *baud;

    if (items[1].size() != 1) return std::nullopt;
    char parity = items[1][0];
    // Lower-case letters are accepted and stored in upper case.
    if (parity >= 'a' && parity <= 'z') parity = static_cast<char>(parity - 'a' + 'A');
    if (parity != 'N' && parity != 'E' && parity != 'O' && parity != 'M' && parity != 'S') return std::nullopt;
    settings.parity = parity;

    auto dataBits = WholeNumber(items[2]);
    if (!dataBits || *dataBits < 5 || *dataBits > 8) return std::nullopt;
    settings.dataBits = *dataBits;

    // Only the exact texts "1", "1.5" and "2" are accepted, so "1.0" is refused.
    if (items[3] == "1")
        settings.stopBitsTimes2 = 2;
    else if (items[3] == "1.5")
        settings.stopBitsTimes2 = 3;
    else if (items[3] == "2")
        settings.stopBitsTimes2 = 4;
    else
        return std::nullopt;
    return settings;
}

}  // namespace kestrane
