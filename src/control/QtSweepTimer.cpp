// SPDX-License-Identifier: GPL-3.0-or-later
#include "control/QtSweepTimer.h"

#include <cmath>

namespace kestrane {

QtSweepTimer::QtSweepTimer() {
    timer_.setSingleShot(true);
    timer_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
        std::function<void()> due = std::move(due_);
        due_ = nullptr;
        if (due) due();
    });
}

void QtSweepTimer::Start(double delay_s, std::function<void()> due) {
    due_ = std::move(due);
    // Whole milliseconds, rounded down: the caller sleeps what is left to the point.
    timer_.start(static_cast<int>(std::floor(std::max(0.0, delay_s) * 1000.0)));
}

void QtSweepTimer::Stop() {
    timer_.stop();
    due_ = nullptr;
}

}  // namespace kestrane
