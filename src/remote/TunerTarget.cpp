// SPDX-License-Identifier: GPL-3.0-or-later
#include "remote/TunerTarget.h"

#include "common/NumberText.h"
#include "control/Generator.h"
#include "control/Tuner.h"

namespace kestrane {

std::int64_t TunerTarget::Frequency_Hz() const {
    return tuner_.Frequency_Hz();
}

float TunerTarget::Level_Dbm() const {
    return tuner_.Level_Dbm();
}

void TunerTarget::Set_Frequency(std::int64_t frequency_hz) {
    // Whole hertz convert to double exactly up to 2^53.
    tuner_.Apply_Frequency(static_cast<double>(frequency_hz));
}

void TunerTarget::Set_Level(float level_dbm) {
    tuner_.Apply_Level(level_dbm);
}

double TunerTarget::Lowest_Frequency_Hz() const {
    return tuner_.Lowest(Tuner::Row::Frequency);
}

double TunerTarget::Highest_Frequency_Hz() const {
    return tuner_.Highest(Tuner::Row::Frequency);
}

double TunerTarget::Lowest_Level_Dbm() const {
    return tuner_.Lowest(Tuner::Row::Level);
}

double TunerTarget::Highest_Level_Dbm() const {
    return tuner_.Highest(Tuner::Row::Level);
}

std::int64_t TunerTarget::Step_Hz() const {
    return tuner_.Channel_Step_Hz();
}

bool TunerTarget::Set_Step_Hz(std::int64_t step_hz) {
    // With a generator the step is set through it and its result inverted, so false from the
    // generator returns true here; without one the tuner's result is returned as it is.
    if (generator_) return !generator_->Set_Channel_Step_Hz(step_hz);
    return tuner_.Set_Channel_Step_Hz(step_hz);
}

generator::LevelUnit TunerTarget::Level_Unit() const {
    return tuner_.Level_Unit();
}

void TunerTarget::Set_Level_Unit(generator::LevelUnit unit) {
    tuner_.Set_Level_Unit(unit);
}

bool TunerTarget::Spur_Avoidance() const {
    return tuner_.Spur_Avoidance();
}

void TunerTarget::Set_Spur_Avoidance(bool on) {
    tuner_.Set_Spur_Avoidance(on);
}

InstrumentStatus TunerTarget::Query_Status() {
    return tuner_.Query_Status();
}

bool TunerTarget::Instrument_Connected() const {
    return tuner_.Connected();
}

std::string TunerTarget::Port_Address() const {
    // Port and address, each through PlainText, joined by a colon.
    return PlainText(tuner_.Port()) + ":" + PlainText(tuner_.Address());
}

std::optional<float> TunerTarget::Firmware_Version() {
    // The tuner is asked only while nothing is held: an empty result is asked for again on the
    // next call, and a value once held is returned from then on without asking.
    if (!firmware_) firmware_ = tuner_.Firmware_Version();
    return firmware_;
}

InstrumentConditions& TunerTarget::Conditions() {
    return tuner_.Conditions();
}

void TunerTarget::Set_Local_Lockout(bool locked) {
    tuner_.Set_Local_Lockout(locked);
}

}  // namespace kestrane
