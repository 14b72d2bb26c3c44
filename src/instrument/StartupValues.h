// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The start values that the settings file supplies and that start-up programs the
// instrument with. A plain record, so that the settings file needs neither the
// instrument's procedures nor the link.
#include <cstdint>

namespace kestrane {

struct StartupValues {
    std::int32_t lastFrequency = 0;
    float frequencyError = 0;
    float lastLevel = 0;
};

}  // namespace kestrane
