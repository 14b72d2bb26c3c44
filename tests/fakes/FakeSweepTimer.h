// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <functional>

#include "control/SweepRunner.h"
#include "tests/fakes/FakeClock.h"

namespace kestrane::test {

// Fires when the test says so, after moving the fake clock on by the delay asked for.
class FakeSweepTimer final : public SweepTimer {
public:
    explicit FakeSweepTimer(FakeClock& clock) : clock_(clock) {}
    void Start(double delay_s, std::function<void()> due) override {
        delay_ = delay_s;
        due_ = std::move(due);
    }
    void Stop() override { due_ = nullptr; }
    bool Pending() const { return static_cast<bool>(due_); }
    void Fire() {
        auto due = std::move(due_);
        due_ = nullptr;
        clock_.Advance(delay_);
        if (due) due();
    }

private:
    FakeClock& clock_;
    double delay_ = 0;
    std::function<void()> due_;
};

}  // namespace kestrane::test
