// SPDX-License-Identifier: GPL-3.0-or-later
// Frequency programming: output frequency = PLL 1 - PLL 0. PLL 1 sits at 750 MHz (or
// 740 MHz near the spur bands), PLL 0 at t = N * F_NCO / 107 with N the whole
// 100,000 Hz steps in t, and the NCO makes up the rest so that PLL 0 lands on t.
#include "common/Numbers.h"
#include "common/RuntimeError.h"
#include "common/UserDialogs.h"
#include "instrument/TavrelHardware.h"

namespace kestrane {

namespace {

constexpr std::int32_t kPLL1Normal = 750'000'000;
constexpr std::int32_t kPLL1SpurAvoiding = 740'000'000;
constexpr std::int32_t kPLLStep = 100'000;  // Hz per unit of a divide ratio
constexpr double kNCOReference = 107.0;     // PLL 0 = N * F_NCO / 107
constexpr double kWordPerHz = 107.3741824;  // 2^32 / 40,000,000

}  // namespace

std::int32_t TavrelHardware::Choose_PLL1_Frequency(std::int32_t f, std::int16_t spurAvoidance) {
    if (spurAvoidance != kTrue) return kPLL1Normal;
    if (f >= 149'000'000 && f <= 151'000'000) return kPLL1SpurAvoiding;
    if (f >= 186'500'000 && f <= 188'500'000) return kPLL1SpurAvoiding;
    if (f > 248'000'000) return kPLL1SpurAvoiding;
    return kPLL1Normal;
}

FrequencyPlan TavrelHardware::Plan_Frequency(std::int32_t f, std::int32_t pll1Frequency, std::int16_t calState,
                                             float frequencyError) {
    FrequencyPlan plan;
    plan.pll1Frequency = pll1Frequency;
    if (calState == kTrue) {
        // The correction scales the requested frequency; double precision from the
        // single-precision percent, then to the nearest Hz, ties to even.
        const double corrected = (static_cast<double>(frequencyError) / 100.0 + 1.0) * static_cast<double>(f);
        plan.t = ToInt32(static_cast<double>(pll1Frequency) - corrected);
    } else {
        plan.t = CheckedInt32(static_cast<long long>(pll1Frequency) - f);
    }
    plan.pll0 = Divide_Ratio(plan.t);
    const long long divisor = 64LL * plan.pll0.B + plan.pll0.A;
    if (divisor == 0) throw RuntimeError(ErrorKind::DivisionByZero);
    // Division first, then the factor 107.
    plan.ncoFrequency = static_cast<double>(plan.t) / static_cast<double>(divisor) * kNCOReference;
    return plan;
}

std::int32_t TavrelHardware::NCO_Tuning_Word(double ncoFrequency) {
    return FloorToInt32(ncoFrequency * kWordPerHz + 0.5);
}

void TavrelHardware::Fill_PLL_Packet(Tx_Packet& packet, std::int16_t address, std::int16_t pll, std::int16_t b,
                                     std::int16_t a) {
    packet = Tx_Packet{};
    packet.Address = CheckedByte(address);
    packet.Command[0] = 'P';
    packet.Command[1] = CheckedByte(pll);
    packet.Data[0] = 0;
    const int high = b / 256;  // truncated toward zero
    packet.Data[1] = CheckedByte(high);
    packet.Data[2] = CheckedByte(b - 256 * high);
    packet.Data[3] = CheckedByte(a);
}

void TavrelHardware::Fill_NCO_Packet(Tx_Packet& packet, std::int16_t address, std::int32_t word) {
    // Most significant byte first. A negative word has no byte form: a byte falls
    // outside 0..255 and overflows.
    packet = Tx_Packet{};
    packet.Address = CheckedByte(address);
    packet.Command[0] = 'N';
    packet.Command[1] = 'C';
    packet.Data[0] = CheckedByte(word / 0x1000000);
    packet.Data[1] = CheckedByte((word / 0x10000) % 0x100);
    packet.Data[2] = CheckedByte((word / 0x100) % 0x100);
    packet.Data[3] = CheckedByte(word % 0x100);
}

void TavrelHardware::Set_PLL_B_Counter(std::int16_t count, std::int16_t pll) {
    if (pll < 0 || pll > 1) throw RuntimeError(ErrorKind::SubscriptOutOfRange);
    B_Counter[pll] = count;
}

void TavrelHardware::Set_PLL_A_Counter(std::int16_t count, std::int16_t pll) {
    if (pll < 0 || pll > 1) throw RuntimeError(ErrorKind::SubscriptOutOfRange);
    A_Counter[pll] = count;
}

void TavrelHardware::Update_PLL(std::int16_t pll) {
    if (pll < 0 || pll > 1) throw RuntimeError(ErrorKind::SubscriptOutOfRange);
    Tx_Packet packet;
    Fill_PLL_Packet(packet, settings_.Get_Device_Address(), pll, B_Counter[pll], A_Counter[pll]);
    Log_Transmit_Failure("Update_PLL", link_.Transmit_Packet(packet));
}

void TavrelHardware::Set_NCO_Frequency(double ncoFrequency) {
    try {
        Tx_Packet packet;
        Fill_NCO_Packet(packet, settings_.Get_Device_Address(), NCO_Tuning_Word(ncoFrequency));
        Log_Transmit_Failure("Set_NCO_Frequency", link_.Transmit_Packet(packet));
    } catch (const RuntimeError& error) {
        ShowRuntimeError(dialogs_, "Set_NCO_Frequency", error);
    }
}

void TavrelHardware::Set_Tavrel_Frequency(std::int32_t frequency) {
    try {
        settings_.Store_Current_Frequency(frequency);
        const std::int32_t pll1 = Choose_PLL1_Frequency(frequency, settings_.Spur_Avoidance());
        settings_.Store_PLL1_Frequency(pll1);

        const FrequencyPlan plan =
            Plan_Frequency(frequency, pll1, settings_.Cal_State(), settings_.Get_Frequency_Error());

        Set_PLL_B_Counter(plan.pll0.B, 0);
        Set_PLL_A_Counter(plan.pll0.A, 0);
        Update_PLL(0);

        Set_NCO_Frequency(plan.ncoFrequency);

        // PLL 1 only when its choice changed; a packet that failed to go out still
        // counts as programmed, so it is not repeated until the choice changes again.
        if (pll1 != Last_PLL1_Frequency) {
            const DivideRatio ratio1 = Divide_Ratio(pll1);
            Set_PLL_B_Counter(ratio1.B, 1);
            Set_PLL_A_Counter(ratio1.A, 1);
            Update_PLL(1);
            Last_PLL1_Frequency = CheckedInt32((64LL * ratio1.B + ratio1.A) * kPLLStep);
        }

        // The level correction depends on the output frequency.
        Send_Level(settings_.Get_Level());
    } catch (const RuntimeError& error) {
        ShowRuntimeError(dialogs_, "Set_Tavrel_Frequency", error);
    }
}

}  // namespace kestrane
