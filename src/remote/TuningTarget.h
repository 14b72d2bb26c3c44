// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What remote control may do to the instrument: the few operations that the SCPI
// commands need, each made exactly as a change by hand makes it. The program implements
// this over the control core (TunerTarget); tests use a fake that records the calls.
// The calls are made from a job of the change queue, so they run at once.
#include <cstdint>
#include <optional>
#include <string>

#include "generator/LevelUnits.h"
#include "instrument/InstrumentConditions.h"
#include "instrument/InstrumentSettings.h"
#include "instrument/InstrumentStatus.h"

namespace kestrane {

class TuningTarget {
public:
    virtual ~TuningTarget() = default;

    // Values at the device under test (the generator's own while no offset is set).
    virtual std::int64_t Frequency_Hz() const = 0;
    virtual float Level_Dbm() const = 0;
    // Program a frequency or a level that the caller has already checked against the
    // range below, and show it.
    virtual void Set_Frequency(std::int64_t frequency_hz) = 0;
    virtual void Set_Level(float level_dbm) = 0;
    // What the instrument can produce at the device (the level's top lowered to the
    // limit): the instrument's own range while no offset is set.
    virtual double Lowest_Frequency_Hz() const { return InstrumentSettings::kMinFrequency; }
    virtual double Highest_Frequency_Hz() const { return InstrumentSettings::kMaxFrequency; }
    virtual double Lowest_Level_Dbm() const { return InstrumentSettings::kMinLevel; }
    virtual double Highest_Level_Dbm() const { return InstrumentSettings::kMaxLevel; }

    // The frequency step of FREQ UP and DOWN, the channel step of the window; false when
    // out of 1 Hz .. 249 MHz.
    virtual std::int64_t Step_Hz() const = 0;
    virtual bool Set_Step_Hz(std::int64_t step_hz) = 0;
    // The unit of a level without a suffix, and of the levels answered.
    virtual generator::LevelUnit Level_Unit() const = 0;
    virtual void Set_Level_Unit(generator::LevelUnit unit) = 0;

    virtual bool Spur_Avoidance() const = 0;
    virtual void Set_Spur_Avoidance(bool on) = 0;

    // A fresh status exchange with the instrument.
    virtual InstrumentStatus Query_Status() = 0;
    // Whether the instrument is reachable where it answered: false from an unplug until
    // it has been found there again. Changes made meanwhile are kept, not sent.
    virtual bool Instrument_Connected() const = 0;

    // "<port>:<address>" of the connected instrument, e.g. "3:0".
    virtual std::string Port_Address() const = 0;
    // The instrument's firmware version, none when it did not answer.
    virtual std::optional<float> Firmware_Version() = 0;

    // The instrument's status conditions, the same for every session. Each status
    // exchange records its result there.
    virtual InstrumentConditions& Conditions() = 0;
    // Locks (true) or unlocks the window's controls for remote clients; the window shows
    // a plain mark while they are locked.
    virtual void Set_Local_Lockout(bool locked) = 0;
};

}  // namespace kestrane
