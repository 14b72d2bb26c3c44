// SPDX-License-Identifier: GPL-3.0-or-later
#include "control/SweepRunner.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "common/Clock.h"
#include "control/Tuner.h"
#include "instrument/InstrumentConditions.h"

namespace kestrane {

using generator::Offsets;
using generator::Request;

namespace {

// A status exchange after a point: its 7 bytes out and 3 back, counted as two packets.
constexpr int kLockCheckPackets = 2;

}  // namespace

SweepRunner::SweepRunner(Tuner& tuner, Clock& clock, SweepTimer& timer, int baud)
    : tuner_(tuner), clock_(clock), timer_(timer), baud_(baud) {}

// Stopping the timer keeps a pending wake-up from calling into a runner that is gone.
SweepRunner::~SweepRunner() {
    timer_.Stop();
}

// Turns the sweep settings into points, each one resolved to generator values through the offsets.
// It also builds the order of steps that visits those points. Any point the offsets refuse ends
// the preparation with its reason.
std::optional<std::string> SweepRunner::Prepare_Steps(const generator::SweepSettings& settings, const Offsets& offsets,
                                                      bool lockCheck, Prepared& prepared) const {
    std::string reason;
    const std::optional<generator::SweepPlan> plan = generator::SweepPlan::Make(settings, offsets, reason);
    if (!plan) return reason;
    std::vector<Point>& points = prepared.points;
    points.clear();
    points.reserve(static_cast<std::size_t>(plan->Points()));
    for (int i = 0; i < plan->Points(); ++i) {
        // Zero-initialised, so a point sets neither frequency nor level unless its sweep axis says
        // so below.
        Point p{};
        p.dwell_s = settings.dwell_s;
        if (settings.sweep_frequency) {
            p.shown_hz = plan->Frequency_Hz(i);
            const Request r = generator::Request_Frequency(offsets, p.shown_hz);
            if (r.outcome != Request::Outcome::Value) return "the point " + std::to_string(p.shown_hz) + " Hz: " + r.reason;
            p.frequency_hz = static_cast<std::int32_t>(r.generator);
            p.setFrequency = true;
        } else {
            // A level sweep at the frequency in force: its points are named by it.
            p.shown_hz = generator::Shown_Frequency_Hz(offsets, tuner_.Generator_Frequency_Hz());
        }
        if (settings.sweep_level) {
            const Request r = generator::Request_Level(offsets, plan->Level_Tenths(i));
            if (r.outcome != Request::Outcome::Value) return "a level of the sweep is " + r.reason;
            // Request_Level works in tenths of a dB, so a generator value of -125 becomes -12.5
            // dBm.
            p.level_dbm = static_cast<float>(static_cast<double>(r.generator) / 10.0);
            p.setLevel = true;
        }
        points.push_back(p);
    }
    // A step names a point index, and one point may be visited by several steps of one sweep.
    // repeatFrom marks the step a continuous sweep starts over from.
    prepared.order.assign(static_cast<std::size_t>(plan->Steps_Per_Sweep()), 0);
    for (int step = 0; step < plan->Steps_Per_Sweep(); ++step)
        prepared.order[static_cast<std::size_t>(step)] = plan->Point_Of_Step(step);
    prepared.repeatFrom = plan->First_Step_Of_Repeat();
    prepared.continuous = settings.continuous;
    Apply_Dwell_Floor(prepared, lockCheck);
    return std::nullopt;
}

std::optional<std::string> SweepRunner::Prepare_List(const std::vector<generator::ListRow>& rows, bool continuous,
                                                     const Offsets& offsets, bool lockCheck, Prepared& prepared) const {
    // An empty list or one over the row limit is refused before any row is looked at.
    if (rows.empty()) return std::string("the list is empty");
    if (rows.size() > static_cast<std::size_t>(generator::kMaxListRows)) return std::string("a list has at most 10,000 rows");
    std::vector<Point>& points = prepared.points;
    points.clear();
    points.reserve(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const generator::ListRow& row = rows[i];
        if (auto why = generator::Check_List_Row(row, offsets)) return "row " + std::to_string(i + 1) + ": " + *why;
        // Both requests are made only after Check_List_Row has accepted the row.
        const Request f = generator::Request_Frequency(offsets, row.frequency_hz);
        const Request l = generator::Request_Level(offsets, row.level_tenths);
        Point p{static_cast<std::int32_t>(f.generator), static_cast<float>(static_cast<double>(l.generator) / 10.0),
                row.dwell_s, row.frequency_hz, true, true};
        if (i > 0) {
            // Only what changes is set: a new frequency re-sends the level in force.
            p.setFrequency = p.frequency_hz != points.back().frequency_hz;
            p.setLevel = p.level_dbm != points.back().level_dbm;
        }
        points.push_back(p);
    }
    // A repeat begins at row 1 again, after the last row: both are set in full there.
    if (continuous && points.size() > 1) {
        points.front().setFrequency = points.front().frequency_hz != points.back().frequency_hz;
        points.front().setLevel = points.front().level_dbm != points.back().level_dbm;
    }
    // A list is stepped through in its own order once per pass, and each repeat starts over from
    // row 1.
    prepared.order.resize(points.size());
    for (std::size_t i = 0; i < prepared.order.size(); ++i) prepared.order[i] = static_cast<int>(i);
    prepared.repeatFrom = 0;
    prepared.continuous = continuous;
    Apply_Dwell_Floor(prepared, lockCheck);
    return std::nullopt;
}

// Each point's dwell is raised to the time its packets take at the line's baud rate. A lock check
// adds its status exchange to every point. shortestDwell_s ends up as the largest of these floors,
// and dwellRaised is set if any requested dwell was below its floor.
void SweepRunner::Apply_Dwell_Floor(Prepared& prepared, bool lockCheck) const {
    prepared.shortestDwell_s = 0;
    prepared.dwellRaised = false;
    for (Point& p : prepared.points) {
        const int packets = generator::Packets_Per_Point(p.setFrequency, p.setLevel) + (lockCheck ? kLockCheckPackets : 0);
        // A point that sets nothing still counts as one packet.
        const double shortest = generator::Shortest_Dwell_s(std::max(packets, 1), baud_);
        prepared.shortestDwell_s = std::max(prepared.shortestDwell_s, shortest);
        if (p.dwell_s < shortest) prepared.dwellRaised = true;
        p.dwell_s = generator::Effective_Dwell_s(p.dwell_s, shortest);
    }
}

SweepRunner::Estimate SweepRunner::Estimate_Of(const Prepared& prepared) {
    Estimate estimate;
    estimate.steps = static_cast<int>(prepared.order.size());
    // The time adds the dwell of each step, so a point visited twice in a sweep counts twice.
    for (const int point : prepared.order) estimate.time_s += prepared.points[static_cast<std::size_t>(point)].dwell_s;
    estimate.shortestDwell_s = prepared.shortestDwell_s;
    estimate.dwellRaised = prepared.dwellRaised;
    return estimate;
}

std::optional<std::string> SweepRunner::Estimate_Steps(const generator::SweepSettings& settings, const Offsets& offsets,
                                                       bool lockCheck, Estimate& estimate) const {
    Prepared prepared;
    if (auto reason = Prepare_Steps(settings, offsets, lockCheck, prepared)) return reason;
    estimate = Estimate_Of(prepared);
    return std::nullopt;
}

std::optional<std::string> SweepRunner::Estimate_List(const std::vector<generator::ListRow>& rows, bool continuous,
                                                      const Offsets& offsets, bool lockCheck, Estimate& estimate) const {
    Prepared prepared;
    if (auto reason = Prepare_List(rows, continuous, offsets, lockCheck, prepared)) return reason;
    estimate = Estimate_Of(prepared);
    return std::nullopt;
}

std::optional<std::string> SweepRunner::Start_Steps(const generator::SweepSettings& settings, const Offsets& offsets) {
    Prepared prepared;
    if (auto reason = Prepare_Steps(settings, offsets, lockCheck_, prepared)) return reason;
    return Begin(std::move(prepared));
}

std::optional<std::string> SweepRunner::Start_List(const std::vector<generator::ListRow>& rows, bool continuous,
                                                   const Offsets& offsets) {
    Prepared prepared;
    if (auto reason = Prepare_List(rows, continuous, offsets, lockCheck_, prepared)) return reason;
    return Begin(std::move(prepared));
}

std::optional<std::string> SweepRunner::Begin(Prepared prepared) {
    // A sweep already running ends as Stopped, and its listener and When_Ended callers are told,
    // before the new one is set up.
    if (Running()) Finish(Ending::Stopped);
    shortestDwell_s_ = prepared.shortestDwell_s;
    points_ = std::move(prepared.points);
    order_ = std::move(prepared.order);
    // timeFrom_[s] is the dwell still to come from step s to the end of the sweep, with one extra
    // 0 at the end. For dwells 0.1, 0.2 and 0.3 s it holds 0.6, 0.5, 0.3 and 0.
    timeFrom_.assign(order_.size() + 1, 0.0);
    for (std::size_t s = order_.size(); s-- > 0;)
        timeFrom_[s] = timeFrom_[s + 1] + points_[static_cast<std::size_t>(order_[s])].dwell_s;
    repeatFrom_ = prepared.repeatFrom;
    continuous_ = prepared.continuous;
    lockFailures_.clear();
    // A new generation makes every job and timer callback left from an earlier sweep return
    // without acting.
    ++generation_;
    Arm_Sweep();
    return std::nullopt;
}

void SweepRunner::Arm_Sweep() {
    step_ = 0;
    // With a bus sweep trigger, nothing is sent until Trigger.
    if (sweepTrigger_ == TriggerSource::Bus) {
        state_ = State::WaitingForSweepTrigger;
        Set_Conditions();
        return;
    }
    Next_Point();
}

void SweepRunner::Next_Point() {
    if (pointTrigger_ == TriggerSource::Bus) {
        state_ = State::WaitingForPointTrigger;
        Set_Conditions();
        return;
    }
    Set_Point();
}

// A trigger in any other state, including while a point is being set or dwelt on, is ignored.
void SweepRunner::Trigger() {
    if (state_ == State::WaitingForSweepTrigger) {
        Next_Point();
    } else if (state_ == State::WaitingForPointTrigger) {
        Set_Point();
    }
}

void SweepRunner::Set_Point() {
    state_ = State::Setting;
    Set_Conditions();
    // The generation and the start time are captured for the job and its completion. The start
    // time is shared, because the job writes it when the first byte goes out and After_Point
    // measures the dwell from it.
    const unsigned generation = generation_;
    const Point point = points_[static_cast<std::size_t>(order_[static_cast<std::size_t>(step_)])];
    auto started = std::make_shared<double>(0.0);
    tuner_.Queue().Submit(
        Client::Sweep,
        [this, generation, point, started] {
            // The job may wait in the queue behind others. A sweep stopped or restarted meanwhile
            // leaves started at 0, and After_Point then returns at its own check.
            if (generation != generation_ || state_ != State::Setting) return;
            *started = clock_.Now();  // the first byte goes out now
            // Each of the runner's own changes is announced just before it is made; one
            // that comes from the events its display procedure processes is not.
            if (point.setFrequency) {
                ownChange_ = true;
                tuner_.Apply_Generator_Frequency(point.frequency_hz);
            }
            // Setting the frequency may process events that stop the sweep and bump the
            // generation. In that case the level and the lock check are skipped.
            if (point.setLevel && generation == generation_) {
                ownChange_ = true;
                tuner_.Apply_Generator_Level(point.level_dbm);
            }
            if (lockCheck_ && generation == generation_) {
                const InstrumentStatus s = tuner_.Query_Status();
                // A point whose PLLs are not both locked, or whose output is not leveled, is
                // recorded by its shown frequency.
                if (!(s.pll0Locked && s.pll1Locked && s.leveled)) lockFailures_.push_back(point.shown_hz);
            }
        },
        [this, generation, started] { After_Point(generation, *started); });
}

void SweepRunner::After_Point(unsigned generation, double started) {
    // Dwell is measured from the start time in After_Point's started argument, which the job set
    // when its first byte went out.
    if (generation != generation_ || state_ != State::Setting) return;  // stopped meanwhile
    if (!tuner_.Connected()) return Finish(Ending::Disconnected);
    // The dwell is read for the step just set, before step_ moves on.
    const double dwell = points_[static_cast<std::size_t>(order_[static_cast<std::size_t>(step_)])].dwell_s;
    ++step_;
    // Progress counts steps done, so the last point reports Steps() and a time left of 0.
    if (listener_) listener_->Sweep_Progress(step_, Steps(), Time_Left_s());
    const bool last = step_ == Steps();
    if (last && !continuous_) {
        // The last point keeps its dwell before the sweep counts as done.
        state_ = State::Dwelling;
        // The time already spent sending counts toward the dwell, and a send that took longer than
        // the dwell leaves no wait.
        timer_.Start(std::max(0.0, started + dwell - clock_.Now()), [this, generation] {
            if (generation == generation_ && state_ == State::Dwelling) Finish(Ending::Completed);
        });
        return;
    }
    if (last) {
        // A continuous sweep starts over at repeatFrom_. With a bus sweep trigger it waits there
        // without dwelling on the last point.
        step_ = repeatFrom_;
        if (sweepTrigger_ == TriggerSource::Bus) {
            state_ = State::WaitingForSweepTrigger;
            Set_Conditions();
            return;
        }
    }
    // With a bus point trigger the next point waits for its trigger at once; the dwell is not
    // waited for.
    if (pointTrigger_ == TriggerSource::Bus) return Next_Point();
    state_ = State::Dwelling;
    const double due = started + dwell;
    // The timer is asked to fire kEarlyWake_s before the point is due. It rounds down to whole
    // milliseconds, and the rest is slept on the clock.
    timer_.Start(std::max(0.0, due - clock_.Now() - kEarlyWake_s), [this, generation, due] {
        if (generation != generation_ || state_ != State::Dwelling) return;
        // The timer wakes a little early; the rest is slept to the point.
        const double rest = due - clock_.Now();
        if (rest > 0) clock_.Sleep(rest);
        Set_Point();
    });
}

void SweepRunner::Stop() {
    if (Running()) Finish(Ending::Stopped);
}

void SweepRunner::Change_Coming() {
    // The runner's own sends announce themselves through ownChange_, and each announcement is used
    // up by the one change it covers.
    if (ownChange_) {
        ownChange_ = false;
        return;
    }
    // Any other change to the instrument stops a running sweep.
    if (Running()) Finish(Ending::Stopped);
}

// Timer, generation and state are reset before anyone is told, so a listener or callback that
// starts a new sweep finds the runner idle.
void SweepRunner::Finish(Ending ending) {
    timer_.Stop();
    ++generation_;
    state_ = State::Idle;
    ownChange_ = false;
    Set_Conditions();
    if (listener_) listener_->Sweep_Ended(ending);
    // The callbacks are taken out before any runs, so one that calls When_Ended again registers
    // for the next sweep or runs at once.
    std::vector<std::function<void()>> waiting = std::move(whenEnded_);
    whenEnded_.clear();
    for (auto& done : waiting) done();
}

void SweepRunner::When_Ended(std::function<void()> done) {
    // With no sweep running, the callback runs at once, before When_Ended returns.
    if (!Running()) {
        done();
        return;
    }
    whenEnded_.push_back(std::move(done));
}

double SweepRunner::Time_Left_s() const {
    // After a continuous sweep has wrapped, step_ is repeatFrom_ again, so this counts from the
    // repeat start.
    return step_ < Steps() ? timeFrom_[static_cast<std::size_t>(step_)] : 0.0;
}

void SweepRunner::Set_Conditions() {
    InstrumentConditions& c = tuner_.Conditions();
    // Sweeping is set while a point is being set, dwelt on or waits for its point trigger. It is
    // clear when idle or waiting for a sweep trigger.
    c.Set(InstrumentConditions::Register::Operation, InstrumentConditions::kSweepingBit,
          state_ != State::Idle && state_ != State::WaitingForSweepTrigger);
    c.Set(InstrumentConditions::Register::Operation, InstrumentConditions::kWaitingForTriggerBit,
          state_ == State::WaitingForSweepTrigger || state_ == State::WaitingForPointTrigger);
}

}  // namespace kestrane
