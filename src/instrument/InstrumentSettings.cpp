// SPDX-License-Identifier: GPL-3.0-or-later
#include "instrument/InstrumentSettings.h"

namespace kestrane {

// lastLevelDac_ is left as it is. The calibration factors go back to the class defaults through
// Set_Cal_Factors.
void InstrumentSettings::Initialize_Hardware_Settings() {
    currentFrequency_ = 2'000'000;
    currentLevel_ = 0.0f;
    spurAvoidance_ = kTrue;
    pll1Frequency_ = 750'000'000;
    calState_ = kTrue;
    frequencyError_ = 0.0f;
    amplitudeOffset_ = 0.0f;
    Set_Cal_Factors(kDefaultFCL_A, kDefaultFCL_B, kDefaultACL_A, kDefaultACL_B);
    commPort_ = 1;
    deviceAddress_ = 0;
}

void InstrumentSettings::Set_Cal_Factors(float fclA, float fclB, float aclA, float aclB) {
    fclA_ = fclA;
    fclB_ = fclB;
    aclA_ = aclA;
    aclB_ = aclB;
}

void InstrumentSettings::Set_Device_Address(std::int16_t address) {
    // Out-of-range addresses are clamped, not rejected: 7 becomes 3 and -2 becomes 0.
    if (address > 3) address = 3;
    if (address < 0) address = 0;
    deviceAddress_ = address;
}

std::int32_t InstrumentSettings::Clamp_Frequency(std::int32_t frequency) {
    // A value above the range returns the maximum: 300,000,000 gives 250,000,000 Hz.
    if (frequency > kMaxFrequency) return kMaxFrequency;
    if (frequency < kMinFrequency) return kMinFrequency;
    return frequency;
}

float InstrumentSettings::Clamp_Level(float level) {
    // A NaN fails both comparisons and comes back unchanged. A value like 20.5 returns 17.0.
    if (level > kMaxLevel) return kMaxLevel;
    if (level < kMinLevel) return kMinLevel;
    return level;
}

}  // namespace kestrane
