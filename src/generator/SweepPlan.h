// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The points of a step sweep, from the parameters a user or a remote program sets:
// start and stop (or centre and span), a number of points or a step, linear or
// logarithmic spacing, up or down, sawtooth or triangle, the frequency, the level or
// both together. Each point is computed on its own from the sweep's two ends, in
// integers (linear) or in long double (logarithmic), so nothing accumulates and the
// 10,000th point is as exact as the first. Frequencies and levels here are the values
// at the device under test (see Offsets). Also the timing rules: how long a point
// occupies the line, the shortest dwell the line allows, and how long a sweep takes.
// Pure functions; nothing here sends.
#include <cstdint>
#include <optional>
#include <string>

#include "generator/Offsets.h"

namespace kestrane::generator {

enum class Spacing { Linear, Logarithmic };
enum class Direction { Up, Down };
enum class Shape { Sawtooth, Triangle };

inline constexpr int kMaxPoints = 10'000;
inline constexpr double kMaxDwell_s = 3600.0;

struct SweepSettings {
    bool sweep_frequency = true;  // the frequency runs from start to stop
    bool sweep_level = false;     // the level runs from its start to its stop
    std::int64_t start_hz = 100'000'000;
    std::int64_t stop_hz = 200'000'000;
    int level_start_tenths = -100;
    int level_stop_tenths = 0;
    int points = 101;
    // By step: the frequency points lie one step apart (step_hz when linear, step_percent
    // when logarithmic) from the first point on, and the number of points follows from
    // the span; the last point is the last one that does not pass the far end.
    bool by_step = false;
    std::int64_t step_hz = 1'000'000;
    double step_percent = 1.0;
    Spacing spacing = Spacing::Linear;
    Direction direction = Direction::Up;
    Shape shape = Shape::Sawtooth;
    double dwell_s = 0.02;
    bool continuous = false;
    bool operator==(const SweepSettings&) const = default;
};

// Start and stop from a centre and a span (an odd span puts the extra hertz above).
void Set_Center_Span(SweepSettings& settings, std::int64_t center_hz, std::int64_t span_hz);
std::int64_t Center_Hz(const SweepSettings& settings);  // rounded down
std::int64_t Span_Hz(const SweepSettings& settings);

class SweepPlan {
public:
    // The plan of the settings, or nothing with the reason in `reason` (start above
    // stop, fewer than 2 or more than 10,000 points, a logarithmic sweep through 0 Hz,
    // an end that the instrument cannot produce through the offsets, a level above the
    // limit, a dwell that is not a number of seconds from 0 to an hour, ...).
    static std::optional<SweepPlan> Make(const SweepSettings& settings, const Offsets& offsets, std::string& reason);

    const SweepSettings& Settings() const { return settings_; }
    // Points of one pass from one end to the other.
    int Points() const { return points_; }
    // Points of one sweep: a triangle goes there and back (2N-1).
    int Steps_Per_Sweep() const;
    // The point set at a step of a sweep (0-based). In continuous mode every sweep after
    // the first starts at First_Step_Of_Repeat, so a triangle does not set its first
    // point twice.
    int Point_Of_Step(int step) const;
    int First_Step_Of_Repeat() const;

    // The frequency and level of a point, 0 being the first one swept.
    std::int64_t Frequency_Hz(int point) const;
    int Level_Tenths(int point) const;

private:
    SweepPlan() = default;

    SweepSettings settings_;
    int points_ = 0;
    std::int64_t from_hz_ = 0, to_hz_ = 0;  // in sweep order
    int from_tenths_ = 0, to_tenths_ = 0;
    long double logFrom_ = 0, logStep_ = 0;  // logarithmic: ln of the first point and of the ratio per point
};

// ---- Timing on the line ----

// Bits of one 7-byte packet on the line: a start bit, 8 data bits and a stop bit per byte.
inline constexpr int kBitsPerPacket = 70;

// Packets that a point sends: 'P', 'N', 'L' for a new frequency, 'L' for a new level,
// all four when both change. (A point that moves PLL 1 to its other frequency sends one
// 'P' more; the dwell absorbs it.)
int Packets_Per_Point(bool frequencyChanges, bool levelChanges);
// Seconds that the packets occupy the line at the baud rate; 0 for an unknown rate.
double Wire_Time_s(int packets, int baud);
// The shortest dwell that the line allows: the wire time rounded up to whole
// milliseconds (11 ms for a frequency at 19200 baud); 0 for an unknown rate.
double Shortest_Dwell_s(int packets, int baud);
// The dwell a sweep really uses: the requested one, raised to the shortest.
double Effective_Dwell_s(double requested_s, double shortest_s);
// The time of one sweep: a dwell per step, measured from one point's first byte to the
// next one's, the last point's dwell included.
double Estimated_Time_s(const SweepPlan& plan, double effectiveDwell_s);

}  // namespace kestrane::generator
