// SPDX-License-Identifier: GPL-3.0-or-later
#include "remote/TunerTarget.h"

#include "common/NumberText.h"
#include "control/Tuner.h"

namespace kestrane {

std::int32_t TunerTarget::Frequency_Hz() const {
    return tuner_.Frequency_Hz();
}

float TunerTarget::Level_Dbm() const {
    return tuner_.Level_Dbm();
}

void TunerTarget::Set_Frequency(std::int32_t frequency_hz) {
    tuner_.Apply_Frequency(frequency_hz);
}

void TunerTarget::Set_Level(float level_dbm) {
    tuner_.Apply_Level(level_dbm);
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
    return PlainText(tuner_.Port()) + ":" + PlainText(tuner_.Address());
}

std::optional<float> TunerTarget::Firmware_Version() {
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
