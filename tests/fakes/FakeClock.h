// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "common/Clock.h"

namespace kestrane::test {

// Time stands still until something sleeps; sleeping advances it at once.
class FakeClock final : public Clock {
public:
    double Now() override {
        ++reads;
        return now;
    }
    void Sleep(double seconds) override {
        if (seconds > 0) now += seconds;
        slept += seconds > 0 ? seconds : 0;
    }
    void Advance(double seconds) { now += seconds; }

    double now = 1000.0;
    double slept = 0;
    long reads = 0;
};

}  // namespace kestrane::test
