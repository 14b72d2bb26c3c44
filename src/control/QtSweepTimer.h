// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The sweep's wake-up over a precise single-shot QTimer of the window's event loop.
#include <QObject>
#include <QTimer>

#include "control/SweepRunner.h"

namespace kestrane {

class QtSweepTimer final : public SweepTimer {
public:
    QtSweepTimer();
    void Start(double delay_s, std::function<void()> due) override;
    void Stop() override;

private:
    QTimer timer_;
    std::function<void()> due_;
};

}  // namespace kestrane
