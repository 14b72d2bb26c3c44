// SPDX-License-Identifier: GPL-3.0-or-later
#include "generator/SweepPlan.h"

#include <algorithm>
#include <cmath>

#include "common/NumberText.h"
#include "generator/Arithmetic.h"

namespace kestrane::generator {

namespace {

std::string HzText(std::int64_t hz) {
    return PlainText(hz) + " Hz";
}

// Level text with one decimal and a point, as used in refusal reasons.
std::string DbmText(int tenths) {
    return FormatNumber(Db_From_Tenths(tenths), "0.0", '.') + " dBm";
}

}  // namespace

// Half the span is truncated toward zero and the stop is built from the start, so the span is kept
// exactly: a center of 100 and a span of 5 give 98 to 103.
void Set_Center_Span(SweepSettings& s, std::int64_t center_hz, std::int64_t span_hz) {
    s.start_hz = center_hz - span_hz / 2;
    s.stop_hz = s.start_hz + span_hz;
}

std::int64_t Center_Hz(const SweepSettings& s) {
    const std::int64_t sum = s.start_hz + s.stop_hz;
    // The midpoint rounded down for either sign: 98 + 103 gives 100, and a sum of -5 gives -3, so
    // Set_Center_Span's center comes back.
    return sum >= 0 ? sum / 2 : -((-sum + 1) / 2);
}

std::int64_t Span_Hz(const SweepSettings& s) {
    return s.stop_hz - s.start_hz;
}

// Each check sets the reason and returns nothing at its first failure; the reason is cleared up
// front, so it is empty when a plan is returned.
std::optional<SweepPlan> SweepPlan::Make(const SweepSettings& s, const Offsets& offsets, std::string& reason) {
    reason.clear();
    auto refuse = [&reason](std::string why) {
        reason = std::move(why);
        return std::nullopt;
    };
    if (!s.sweep_frequency && !s.sweep_level) return refuse("neither the frequency nor the level is swept");
    // Negated so that a NaN dwell fails as well.
    if (!(s.dwell_s >= 0 && s.dwell_s <= kMaxDwell_s)) return refuse("the dwell must lie within 0 to 3600 s");
    if (const auto why = Check_Offsets(offsets)) return refuse(*why);

    SweepPlan plan;
    plan.settings_ = s;
    const bool log = s.spacing == Spacing::Logarithmic;
    const bool down = s.direction == Direction::Down;
    int points = s.points;
    if (s.sweep_frequency) {
        if (s.start_hz > s.stop_hz) return refuse("the start lies above the stop");
        const std::int64_t limit = 1'000'000'000'000'000;  // far beyond any frequency an offset allows
        // Bounds the ends before anything subtracts or multiplies them, so the span below cannot
        // overflow.
        if (s.start_hz < -limit || s.stop_hz > limit) return refuse("the frequencies are out of range");
        if (log && s.start_hz <= 0) return refuse("a logarithmic sweep cannot reach 0 Hz or below");
        const FrequencyRange range = Shown_Frequency_Range(offsets);
        if (s.start_hz < range.low_hz)
            return refuse("the start " + HzText(s.start_hz) + " lies below the lowest frequency, " + HzText(range.low_hz));
        if (s.stop_hz > range.high_hz)
            return refuse("the stop " + HzText(s.stop_hz) + " lies above the highest frequency, " + HzText(range.high_hz));
        // From and to are held in sweep order, so a downward sweep starts at the stop.
        plan.from_hz_ = down ? s.stop_hz : s.start_hz;
        plan.to_hz_ = down ? s.start_hz : s.stop_hz;
        if (s.by_step) {
            const std::int64_t span = s.stop_hz - s.start_hz;
            long long steps = 0;
            if (log) {
                if (!(s.step_percent > 0 && s.step_percent <= 1000)) return refuse("the step must lie above 0 % and up to 1000 %");
                const long double ratio = std::log(static_cast<long double>(s.stop_hz) / s.start_hz);
                const long double per = std::log1p(static_cast<long double>(s.step_percent) / 100);
                // A span that is a whole number of steps keeps its far end despite rounding.
                const long double whole = ratio / per;
                // Log steps are ln(stop/start) / ln(1 + step/100) and rounded down. From 1 MHz to
                // 10 MHz at 100 %, this is 2.303 / 0.693 = 3.32, giving 3 steps and 4 points: 1,
                // 2, 4 and 8 MHz.
                steps = static_cast<long long>(std::floor(whole * (1 + 1e-15L) + 1e-12L));
                plan.logStep_ = down ? -per : per;
            } else {
                if (s.step_hz <= 0) return refuse("the step must be above 0 Hz");
                // Rounded down, so the far end may be missed: a 10 MHz span at 3 MHz steps gives 3
                // steps, and the last point lies 9 MHz from the first.
                steps = span / s.step_hz;
            }
            if (steps > kMaxPoints - 1) return refuse("a sweep has at most 10,000 points");
            points = static_cast<int>(steps + 1);
            // A step larger than the span leaves 0 steps and so a single point.
            if (points < 2) return refuse("the step is larger than the span");
        }
    }
    if (points < 2) return refuse("a sweep needs at least 2 points");
    if (points > kMaxPoints) return refuse("a sweep has at most 10,000 points");
    plan.points_ = points;
    if (s.sweep_frequency && log) {
        plan.logFrom_ = std::log(static_cast<long double>(plan.from_hz_));
        if (!s.by_step)
            plan.logStep_ = (std::log(static_cast<long double>(plan.to_hz_)) - plan.logFrom_) / (points - 1);
    }
    if (s.sweep_level) {
        const LevelRange range = Shown_Level_Range(offsets);
        // Both ends are checked, against the limit first and then against the range.
        for (int tenths : {s.level_start_tenths, s.level_stop_tenths}) {
            if (offsets.level_limit_tenths && tenths > *offsets.level_limit_tenths)
                return refuse("the level " + DbmText(tenths) + " lies above the level limit, " +
                              DbmText(*offsets.level_limit_tenths));
            if (tenths < range.low_tenths || tenths > range.high_tenths)
                return refuse("the level " + DbmText(tenths) + " lies outside " + DbmText(range.low_tenths) + " to " +
                              DbmText(range.high_tenths));
        }
        plan.from_tenths_ = down ? s.level_stop_tenths : s.level_start_tenths;
        plan.to_tenths_ = down ? s.level_start_tenths : s.level_stop_tenths;
    }
    return plan;
}

int SweepPlan::Steps_Per_Sweep() const {
    // A triangle goes out and back and plays its far point once: 5 points take 9 steps.
    return settings_.shape == Shape::Triangle ? 2 * points_ - 1 : points_;
}

int SweepPlan::Point_Of_Step(int step) const {
    // Steps past the far point run back: with 5 points, step 5 is point 3 and step 8 is point 0.
    return step < points_ ? step : 2 * points_ - 2 - step;
}

int SweepPlan::First_Step_Of_Repeat() const {
    // A repeated triangle begins at step 1, because the previous sweep already ended on point 0.
    return settings_.shape == Shape::Triangle ? 1 : 0;
}

std::int64_t SweepPlan::Frequency_Hz(int point) const {
    if (!settings_.sweep_frequency) return 0;
    if (point == 0) return from_hz_;
    if (settings_.spacing == Spacing::Logarithmic) {
        // In point-count mode the last point is the stop exactly, not a rounded exp().
        if (!settings_.by_step && point == points_ - 1) return to_hz_;
        return Round_Half_Even(std::exp(logFrom_ + logStep_ * point));
    }
    if (settings_.by_step) {
        // Stepping keeps going from the first point, so the last point may fall short of the far
        // end.
        const std::int64_t offset = settings_.step_hz * point;
        return settings_.direction == Direction::Down ? from_hz_ - offset : from_hz_ + offset;
    }
    // The point itself, not its distance from the first, is rounded half to even. The
    // ends lie within a few THz, so the products stay far inside 64 bits.
    const std::int64_t last = points_ - 1;
    // From 0 to 10 Hz over 4 points, point 1 is 10/3, which rounds to 3, and point 2 is 20/3,
    // which rounds to 7.
    return Divide_Half_Even(from_hz_ * (last - point) + to_hz_ * point, last);
}

int SweepPlan::Level_Tenths(int point) const {
    if (!settings_.sweep_level) return 0;
    // Interpolated the same way: from -100 to 0 tenths over 4 points, point 1 is -100 + 33 = -67
    // tenths.
    return from_tenths_ + static_cast<int>(Divide_Half_Even(static_cast<std::int64_t>(to_tenths_ - from_tenths_) * point,
                                                            points_ - 1));
}

int Packets_Per_Point(bool frequencyChanges, bool levelChanges) {
    // A frequency change costs three packets and a level change one; a point with neither costs
    // none.
    return (frequencyChanges ? 3 : 0) + (levelChanges ? 1 : 0);
}

double Wire_Time_s(int packets, int baud) {
    // Zero for a baud rate that is not positive, so nothing is divided by it.
    return baud > 0 ? static_cast<double>(packets) * kBitsPerPacket / baud : 0.0;
}

double Shortest_Dwell_s(int packets, int baud) {
    if (baud <= 0) return 0.0;
    // Whole milliseconds, rounded up in integers: 210 bits at 19200 baud is 10.9375 ms -> 11.
    const long long bits = static_cast<long long>(packets) * kBitsPerPacket;
    const long long ms = (bits * 1000 + baud - 1) / baud;
    return static_cast<double>(ms) / 1000.0;
}

double Effective_Dwell_s(double requested_s, double shortest_s) {
    // A requested dwell is never shorter than the time its packets take on the wire.
    return std::max(requested_s, shortest_s);
}

double Estimated_Time_s(const SweepPlan& plan, double effectiveDwell_s) {
    // One sweep only; a triangle's shared far point is counted once, through Steps_Per_Sweep.
    return plan.Steps_Per_Sweep() * effectiveDwell_s;
}

}  // namespace kestrane::generator
