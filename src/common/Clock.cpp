// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/Clock.h"

#include <chrono>
#include <thread>

namespace kestrane {

double SteadyClock::Now() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

void SteadyClock::Sleep(double seconds) {
    if (seconds > 0) std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

void Pause(Clock& clock, double seconds) {
    const double deadline = clock.Now() + seconds;
    // Re-reads the clock after each Sleep and sleeps only the remainder, so an early wake-up still
    // waits until the deadline, while a clock whose Sleep advances Now finishes in one pass.
    for (double now = clock.Now(); now < deadline; now = clock.Now()) clock.Sleep(deadline - now);
}

}  // namespace kestrane
