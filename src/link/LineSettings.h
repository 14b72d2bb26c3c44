// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The line-settings text of a serial port, "19200, N, 8, 1": baud rate, parity letter
// (N none, E even, O odd, M mark, S space), data bits (5..8) and stop bits (1, 1.5, 2),
// separated by commas, blanks around each item allowed.
#include <optional>
#include <string_view>

namespace kestrane {

struct LineSettings {
    int baud = 9600;
    char parity = 'N';     // upper-case letter
    int dataBits = 8;
    int stopBitsTimes2 = 2;  // 2 = one stop bit, 3 = one and a half, 4 = two

    bool operator==(const LineSettings&) const = default;
};

// The settings the text describes, or no value when it is malformed.
std::optional<LineSettings> ParseLineSettings(std::string_view text);

}  // namespace kestrane
