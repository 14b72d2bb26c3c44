// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Instrument control: turns frequencies and levels into the instrument's PLL counters,
// NCO tuning word and level-DAC count, sends them, and asks the instrument for its
// status and firmware version. The settings record it works on is InstrumentSettings.
//
// No exception leaves a public procedure: run-time errors (overflow, division by zero,
// subscript out of range) end in an "Error:" box titled with the procedure that
// handled them, and transmit failures are logged as "<procedure>:<status name>".
#include <array>
#include <cstdint>

#include "common/Numbers.h"
#include "instrument/InstrumentConditions.h"
#include "instrument/InstrumentSettings.h"
#include "instrument/StartupValues.h"
#include "link/SerialModule.h"

namespace kestrane {

class ErrorLogging;
class UserDialogs;

// A PLL divide ratio N loaded as the pair of counts B and A, N = 64 * B + A, 0 <= A <= 63.
struct DivideRatio {
    std::int16_t N = 0;
    std::int16_t B = 0;
    std::int16_t A = 0;
};

// The synthesizer settings for one output frequency: output = PLL 1 - PLL 0, where
// PLL 0 runs at t = N * F_NCO / 107 and N counts the whole 100,000 Hz steps in t.
struct FrequencyPlan {
    std::int32_t pll1Frequency = 0;  // Hz, 740,000,000 or 750,000,000
    std::int32_t t = 0;              // PLL 0 frequency, Hz
    DivideRatio pll0;                // N, B, A of PLL 0
    double ncoFrequency = 0;         // F_NCO, Hz
};

class TavrelHardware {
public:
    TavrelHardware(InstrumentSettings& settings, SerialModule& link, ErrorLogging& log, UserDialogs& dialogs);

    InstrumentSettings& Settings() { return settings_; }
    // The status conditions, recorded from every status exchange.
    InstrumentConditions& Conditions() { return conditions_; }

    // Frequency programming: stores the frequency, sends 'P' for PLL 0, 'N', 'P' for
    // PLL 1 when its choice changed, then re-sends the current level.
    void Set_Tavrel_Frequency(std::int32_t frequency);
    // Computes the tuning word for an NCO frequency in Hz and sends 'N'.
    void Set_NCO_Frequency(double ncoFrequency);

    // Output level: corrects the level for the output frequency, turns it into a
    // level-DAC count and sends 'L'; stores level and count after sending.
    void Set_Level(float level);

    // Queries.
    void Tavrel_Status(std::int16_t& pll0Locked, std::int16_t& pll1Locked, std::int16_t& leveled);
    float Get_Firmware_Version();
    static constexpr float kNoFirmwareVersion = 9999.0f;

    // Whether the instrument is reachable; false from a hang-up of its line until it
    // answers again (see SerialModule).
    bool Instrument_Connected() const { return link_.State() == SerialModule::LinkState::Connected; }
    // While the instrument is gone: one probe at its port and address; when it answers,
    // it is programmed again from the current settings. True when connected.
    bool Restore_Instrument();
    // Programs every setting again, as after a power cycle of the instrument: PLL 0, the
    // NCO, PLL 1 (sent although its choice has not changed) and the level.
    void Reprogram_Instrument();

    // Programs the instrument with the values restored from the settings file:
    // frequency error, then frequency, then level. Limits nothing itself.
    void Apply_Startup_Settings(const StartupValues& values);

    // --- The pure arithmetic, shared by the procedures above and by the sweep tool. ---
    // Each may raise RuntimeError exactly where the procedures would.

    // PLL 1: 740 MHz inside the spur bands when spur avoidance is exactly -1, else 750 MHz.
    static std::int32_t Choose_PLL1_Frequency(std::int32_t frequency, std::int16_t spurAvoidance);
    // Frequency in Hz split into whole 100,000 Hz steps N (floor, 16-bit), then B and A.
    // Defined here so that it folds into its callers: returned from an out-of-line call,
    // the small record costs a store-forwarding stall.
    static DivideRatio Divide_Ratio(std::int32_t frequency) {
        constexpr std::int32_t kStep = 100'000;
        // Floor division; C++ division truncates toward zero.
        std::int32_t steps = frequency / kStep;
        if (frequency % kStep != 0 && frequency < 0) --steps;
        DivideRatio ratio;
        // A 32-bit frequency has at most 21,475 whole steps, so N, B and A fit 16 bits.
        ratio.N = CheckedInt16(steps);
        ratio.B = static_cast<std::int16_t>(ratio.N >= 0 ? ratio.N / 64 : -((-ratio.N + 63) / 64));
        ratio.A = static_cast<std::int16_t>(ratio.N - 64 * ratio.B);
        return ratio;
    }
    // t, N, B, A and F_NCO for an output frequency with a chosen PLL 1 frequency. The
    // frequency error (percent) applies only when calState is exactly -1.
    static FrequencyPlan Plan_Frequency(std::int32_t frequency, std::int32_t pll1Frequency, std::int16_t calState,
                                        float frequencyError);
    // NCO tuning word: F in units of 40,000,000 / 2^32 Hz, halves rounded up.
    static std::int32_t NCO_Tuning_Word(double ncoFrequency);
    // Level-DAC count for a level at an output frequency, with the record's factors.
    static std::int16_t Level_DAC_Count(float level, std::int32_t frequency, const InstrumentSettings& settings);

    // Fill a cleared command packet; every byte is range-checked (Overflow outside
    // 0..255). They fill the caller's packet rather than return one: a 7-byte record
    // put together byte by byte and returned in a register costs a store-forwarding
    // stall, which was most of the time of a frequency sweep.
    static void Fill_PLL_Packet(Tx_Packet& packet, std::int16_t address, std::int16_t pll, std::int16_t b,
                                std::int16_t a);
    static void Fill_NCO_Packet(Tx_Packet& packet, std::int16_t address, std::int32_t word);
    static void Fill_Level_Packet(Tx_Packet& packet, std::int16_t address, std::int16_t count);

private:
    // Called only by Set_Tavrel_Frequency, which handles their errors.
    void Update_PLL(std::int16_t pll);
    void Set_PLL_B_Counter(std::int16_t count, std::int16_t pll);
    void Set_PLL_A_Counter(std::int16_t count, std::int16_t pll);
    // Set_Level without its error handling, so that inside a frequency change the
    // error reaches Set_Tavrel_Frequency's handler.
    void Send_Level(float level);
    // Writes "<procedure>:<status name>" for the two transmit failures callers log.
    void Log_Transmit_Failure(const char* procedure, std::int16_t status);

    friend struct TavrelHardwareInternals;  // tests reach the counter store through it

    InstrumentSettings& settings_;
    SerialModule& link_;
    ErrorLogging& log_;
    UserDialogs& dialogs_;

    std::array<std::int16_t, 2> B_Counter{};
    std::array<std::int16_t, 2> A_Counter{};
    std::int32_t Last_PLL1_Frequency = 0;
    InstrumentConditions conditions_;
};

}  // namespace kestrane
