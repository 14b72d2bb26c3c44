// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Monotonic time for deadlines and pauses. The real clock sleeps; a test clock
// advances its time when asked to sleep, so long waits cost no real time.
namespace kestrane {

class Clock {
public:
    virtual ~Clock() = default;
    // Seconds since an arbitrary fixed point; never goes back, never jumps at midnight.
    virtual double Now() = 0;
    // Blocks the calling thread for about the given number of seconds.
    virtual void Sleep(double seconds) = 0;
};

class SteadyClock final : public Clock {
public:
    double Now() override;
    void Sleep(double seconds) override;
};

// Waits until `seconds` have passed since the call, without burning a core.
void Pause(Clock& clock, double seconds);

}  // namespace kestrane
