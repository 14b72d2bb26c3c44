// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The program's one record of the instrument: frequency and level last set, the options
// that shape the frequency plan and the level calculation, the user corrections, the
// working calibration factors, and the port and address at which the instrument
// answered. Plain accessors; nothing here sends anything or fails.
#include <cstdint>

namespace kestrane {

inline constexpr std::int16_t kTrue = -1;
inline constexpr std::int16_t kFalse = 0;

class InstrumentSettings {
public:
    static constexpr std::int32_t kMinFrequency = 1'000'000;
    static constexpr std::int32_t kMaxFrequency = 250'000'000;
    static constexpr float kMinLevel = -20.0f;
    static constexpr float kMaxLevel = 17.0f;
    static constexpr float kDefaultFCL_A = 0.0073f;
    static constexpr float kDefaultFCL_B = 0.0905f;
    static constexpr float kDefaultACL_A = 43.52f;
    static constexpr float kDefaultACL_B = 2807.57f;

    // Every field to its default, except the level-DAC count last sent.
    void Initialize_Hardware_Settings();

    void Set_Cal_Factors(float fclA, float fclB, float aclA, float aclB);
    void Set_Spur_Avoidance(std::int16_t flag) { spurAvoidance_ = flag; }
    void Set_Cal_State(std::int16_t state) { calState_ = state; }
    void Set_Frequency_Error(float percent) { frequencyError_ = percent; }
    float Get_Frequency_Error() const { return frequencyError_; }
    void Set_Amplitude_Offset(float dB) { amplitudeOffset_ = dB; }
    void Set_Comm_Port(std::int16_t port) { commPort_ = port; }
    std::int16_t Get_Comm_Port() const { return commPort_; }
    void Set_Device_Address(std::int16_t address);
    std::int16_t Get_Device_Address() const { return deviceAddress_; }
    std::int32_t Get_Frequency() const { return currentFrequency_; }
    float Get_Level() const { return currentLevel_; }
    std::int16_t Get_Level_DAC() const { return lastLevelDac_; }

    static std::int32_t Clamp_Frequency(std::int32_t frequency);
    static float Clamp_Level(float level);

    // Read and written only by the frequency and level procedures of TavrelHardware.
    std::int16_t Spur_Avoidance() const { return spurAvoidance_; }
    std::int16_t Cal_State() const { return calState_; }
    float Amplitude_Offset() const { return amplitudeOffset_; }
    float FCL_A() const { return fclA_; }
    float FCL_B() const { return fclB_; }
    float ACL_A() const { return aclA_; }
    float ACL_B() const { return aclB_; }
    std::int32_t PLL1_Frequency() const { return pll1Frequency_; }
    void Store_Current_Frequency(std::int32_t frequency) { currentFrequency_ = frequency; }
    void Store_PLL1_Frequency(std::int32_t frequency) { pll1Frequency_ = frequency; }
    void Store_Level(float level, std::int16_t dacCount) {
        lastLevelDac_ = dacCount;
        currentLevel_ = level;
    }

private:
    // Zero until the first Initialize_Hardware_Settings.
    std::int32_t currentFrequency_ = 0;
    float currentLevel_ = 0;
    std::int16_t spurAvoidance_ = 0;
    std::int32_t pll1Frequency_ = 0;
    std::int16_t lastLevelDac_ = 0;
    std::int16_t calState_ = 0;
    float frequencyError_ = 0;
    float amplitudeOffset_ = 0;
    float fclA_ = 0, fclB_ = 0, aclA_ = 0, aclB_ = 0;
    std::int16_t commPort_ = 0;
    std::int16_t deviceAddress_ = 0;
};

}  // namespace kestrane
