// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The tuning target of the running program: every change goes through the control core
// (clamp, Set_Tavrel_Frequency or Set_Level, display), exactly as a spin button makes
// it, and the spur-avoidance switch moves the menu's tick with it. Called from a job of
// the core's queue, so the changes run at once.
//
// The firmware version for *IDN? is asked from the instrument the first time and kept
// once it has been answered: it is a line exchange that holds the window for up to
// 0.5 s when the instrument is silent, and scripts often ask *IDN? on every connect.
// A version that was not answered is asked again next time.
#include <optional>

#include "remote/TuningTarget.h"

namespace kestrane {

class Generator;
class Tuner;

class TunerTarget final : public TuningTarget {
public:
    // The channel step goes through `generator` when there is one, so that it is stored.
    explicit TunerTarget(Tuner& tuner, Generator* generator = nullptr) : tuner_(tuner), generator_(generator) {}

    std::int64_t Frequency_Hz() const override;
    float Level_Dbm() const override;
    void Set_Frequency(std::int64_t frequency_hz) override;
    void Set_Level(float level_dbm) override;
    double Lowest_Frequency_Hz() const override;
    double Highest_Frequency_Hz() const override;
    double Lowest_Level_Dbm() const override;
    double Highest_Level_Dbm() const override;
    std::int64_t Step_Hz() const override;
    bool Set_Step_Hz(std::int64_t step_hz) override;
    generator::LevelUnit Level_Unit() const override;
    void Set_Level_Unit(generator::LevelUnit unit) override;
    bool Spur_Avoidance() const override;
    void Set_Spur_Avoidance(bool on) override;
    InstrumentStatus Query_Status() override;
    bool Instrument_Connected() const override;
    std::string Port_Address() const override;
    std::optional<float> Firmware_Version() override;
    InstrumentConditions& Conditions() override;
    void Set_Local_Lockout(bool locked) override;

private:
    Tuner& tuner_;
    Generator* generator_;
    std::optional<float> firmware_;
};

}  // namespace kestrane
