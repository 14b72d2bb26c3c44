#pragma once
// Instrument control: turns frequencies and levels into the instrument's PLL counters,
// NCO tuning word and level-DAC count, sends them, and asks the instrument for its
// status and firmware version. The settings record it works on is InstrumentSettings.
#include <array>
#include <cstdint>

#include "instrument/InstrumentSettings.h"

namespace kestrane {

class ErrorLogging;
class SerialModule;
class UserDialogs;

// The start values that the settings file supplies.
struct StartupValues {
    std::int32_t lastFrequency = 0;
    float frequencyError = 0;
    float lastLevel = 0;
};

class TavrelHardware {
public:
    TavrelHardware(InstrumentSettings& settings, SerialModule& link, ErrorLogging& log, UserDialogs& dialogs);

    InstrumentSettings& Settings() { return settings_; }

    // Frequency programming.
    void Set_Tavrel_Frequency(std::int32_t frequency);
    void Set_NCO_Frequency(double ncoFrequency);
    void Update_PLL(std::int16_t pll);
    void Set_PLL_B_Counter(std::int16_t count, std::int16_t pll);
    void Set_PLL_A_Counter(std::int16_t count, std::int16_t pll);

    // Output level.
    void Set_Level(float level);

    // Queries.
    void Tavrel_Status(std::int16_t& pll0Locked, std::int16_t& pll1Locked, std::int16_t& leveled);
    float Get_Firmware_Version();
    static constexpr float kNoFirmwareVersion = 9999.0f;

    // Programs the instrument with the values restored from the settings file:
    // frequency error, then frequency, then level.
    void Apply_Startup_Settings(const StartupValues& values);

private:
    InstrumentSettings& settings_;
    SerialModule& link_;
    ErrorLogging& log_;
    UserDialogs& dialogs_;

    std::array<std::int16_t, 2> B_Counter{};
    std::array<std::int16_t, 2> A_Counter{};
    std::int32_t Last_PLL1_Frequency = 0;
};

}  // namespace kestrane
