// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A step or list sweep, run through the control core. Every point is a job of the core's
// queue, made with the very calls a change by hand makes (Apply_Frequency, Apply_Level),
// so each point puts the same bytes on the line as the same change by hand. Points follow
// one another a dwell apart, measured from one point's first byte to the next point's
// first byte, the dwell raised to what the line allows. Between two points the window's
// thread is free, so the status poll runs there and never inside a point. Any other
// change of frequency or level (by hand, by remote control) ends the sweep before it is
// made. A sweep also ends when the instrument is gone (unplugged): it is not resumed on
// return, because a measurement that carries on later without its operator would mislead.
//
// With the lock check on, a status exchange follows each point, and the points where a
// PLL was unlocked or the output unlevelled are kept for the end. The sweeping and
// waiting-for-trigger conditions go to the instrument's operation status.
// No Qt: the wake-up is a SweepTimer, the time a Clock.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "generator/ListTable.h"
#include "generator/SweepPlan.h"

namespace kestrane {

class Clock;
class Tuner;

// One wake-up at a time, on the window's thread.
class SweepTimer {
public:
    virtual ~SweepTimer() = default;
    // `due` runs once, not before `delay_s` seconds from now; replaces a pending one.
    virtual void Start(double delay_s, std::function<void()> due) = 0;
    virtual void Stop() = 0;
};

class SweepRunner {
public:
    enum class TriggerSource { Immediate, Bus };
    enum class Ending { Completed, Stopped, Disconnected };

    // What the Sweep window and remote control hear.
    class Listener {
    public:
        // A point has been set: `step` of `steps` (1-based; 0 steps: continuous).
        virtual void Sweep_Progress(int step, int steps, double timeLeft_s) = 0;
        virtual void Sweep_Ended(Ending ending) = 0;

    protected:
        ~Listener() = default;
    };

    // The wake-up comes this long before a point is due; the rest is slept exactly.
    static constexpr double kEarlyWake_s = 0.002;

    // `baud` sets the shortest dwell (0: a line of unknown speed, no floor).
    SweepRunner(Tuner& tuner, Clock& clock, SweepTimer& timer, int baud);
    ~SweepRunner();
    SweepRunner(const SweepRunner&) = delete;
    SweepRunner& operator=(const SweepRunner&) = delete;

    void Set_Listener(Listener* listener) { listener_ = listener; }

    // Starts a step sweep, or a list; nothing is sent and the reason comes back when it
    // cannot run. A sweep that runs is ended first. With the sweep trigger on BUS the
    // sweep waits for Trigger() before its first point (and before each repeat).
    std::optional<std::string> Start_Steps(const generator::SweepSettings& settings, const generator::Offsets& offsets);
    std::optional<std::string> Start_List(const std::vector<generator::ListRow>& rows, bool continuous,
                                          const generator::Offsets& offsets);
    // What a sweep of these settings would be, before it starts: its points per sweep,
    // the time of one sweep (a dwell per point, each raised to what the line allows, with
    // or without the lock check's exchange), that shortest dwell and whether it raised a
    // dwell. The reason comes back instead when the sweep could not run.
    struct Estimate {
        int steps = 0;
        double time_s = 0;
        double shortestDwell_s = 0;
        bool dwellRaised = false;
    };
    std::optional<std::string> Estimate_Steps(const generator::SweepSettings& settings, const generator::Offsets& offsets,
                                              bool lockCheck, Estimate& estimate) const;
    std::optional<std::string> Estimate_List(const std::vector<generator::ListRow>& rows, bool continuous,
                                             const generator::Offsets& offsets, bool lockCheck, Estimate& estimate) const;
    // Ends the sweep; the instrument keeps the point last set.
    void Stop();
    // A bus trigger (*TRG): starts a sweep that waits for one, or, with the point trigger
    // on BUS, sets the next point. Ignored otherwise.
    void Trigger();

    void Set_Sweep_Trigger(TriggerSource trigger) { sweepTrigger_ = trigger; }
    TriggerSource Sweep_Trigger() const { return sweepTrigger_; }
    void Set_Point_Trigger(TriggerSource trigger) { pointTrigger_ = trigger; }
    TriggerSource Point_Trigger() const { return pointTrigger_; }
    void Set_Lock_Check(bool on) { lockCheck_ = on; }
    bool Lock_Check() const { return lockCheck_; }

    bool Running() const { return state_ != State::Idle; }
    bool Continuous() const { return continuous_; }
    // Points set in this sweep, and points of one sweep.
    int Step() const { return step_; }
    int Steps() const { return static_cast<int>(order_.size()); }
    double Time_Left_s() const;
    // The shortest dwell of the sweep started last, from the line's speed.
    double Shortest_Dwell_s() const { return shortestDwell_s_; }
    // Shown frequencies (Hz) of the points that failed the lock check in the last checked
    // sweep, in the order they were set.
    const std::vector<std::int64_t>& Lock_Failures() const { return lockFailures_; }
    // Runs `done` once the sweep has ended, at once when none runs (*OPC?, *WAI).
    void When_Ended(std::function<void()> done);

    // Tells the runner that a change of frequency or level is about to be made; one not
    // made by the runner itself ends the sweep first.
    void Change_Coming();

private:
    enum class State { Idle, WaitingForSweepTrigger, WaitingForPointTrigger, Dwelling, Setting };

    struct Point {
        std::int32_t frequency_hz;
        float level_dbm;
        double dwell_s;
        std::int64_t shown_hz;
        bool setFrequency, setLevel;
    };

    // The points of a sweep in the order they are set, their dwells raised to the line.
    struct Prepared {
        std::vector<Point> points;
        std::vector<int> order;  // the point of each step of one sweep
        int repeatFrom = 0;
        bool continuous = false;
        double shortestDwell_s = 0;
        bool dwellRaised = false;
    };
    std::optional<std::string> Prepare_Steps(const generator::SweepSettings& settings, const generator::Offsets& offsets,
                                             bool lockCheck, Prepared& prepared) const;
    std::optional<std::string> Prepare_List(const std::vector<generator::ListRow>& rows, bool continuous,
                                            const generator::Offsets& offsets, bool lockCheck, Prepared& prepared) const;
    void Apply_Dwell_Floor(Prepared& prepared, bool lockCheck) const;
    static Estimate Estimate_Of(const Prepared& prepared);
    std::optional<std::string> Begin(Prepared prepared);
    void Arm_Sweep();
    void Next_Point();
    void Set_Point();
    void After_Point(unsigned generation, double started);
    void Finish(Ending ending);
    void Set_Conditions();

    Tuner& tuner_;
    Clock& clock_;
    SweepTimer& timer_;
    int baud_;
    Listener* listener_ = nullptr;

    std::vector<Point> points_;
    std::vector<int> order_;        // the point of each step of one sweep
    std::vector<double> timeFrom_;  // the dwells from each step to the end of the sweep
    int repeatFrom_ = 0;
    bool continuous_ = false;
    int step_ = 0;
    double shortestDwell_s_ = 0;
    State state_ = State::Idle;
    unsigned generation_ = 0;  // one per sweep started, so a stale callback finds a newer sweep
    bool ownChange_ = false;  // the change announced next is the runner's own

    TriggerSource sweepTrigger_ = TriggerSource::Immediate;
    TriggerSource pointTrigger_ = TriggerSource::Immediate;
    bool lockCheck_ = false;
    std::vector<std::int64_t> lockFailures_;
    std::vector<std::function<void()>> whenEnded_;
};

}  // namespace kestrane
