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

class Tuner;

class TunerTarget final : public TuningTarget {
public:
    explicit TunerTarget(Tuner& tuner) : tuner_(tuner) {}

    std::int32_t Frequency_Hz() const override;
    float Level_Dbm() const override;
    void Set_Frequency(std::int32_t frequency_hz) override;
    void Set_Level(float level_dbm) override;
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
    std::optional<float> firmware_;
};

}  // namespace kestrane
