// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the instrument's status reply tells: its two PLLs locked, its output levelled.
// All false when the query fails.

namespace kestrane {

struct InstrumentStatus {
    bool pll0Locked = false;
    bool pll1Locked = false;
    bool leveled = false;
};

}  // namespace kestrane
