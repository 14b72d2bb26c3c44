// SPDX-License-Identifier: GPL-3.0-or-later
// Output level: the requested level, less the frequency-dependent correction (and plus
// the user's amplitude offset while calibration is on), mapped to a level-DAC count.
#include "common/Numbers.h"
#include "common/RuntimeError.h"
#include "common/UserDialogs.h"
#include "instrument/TavrelHardware.h"

namespace kestrane {

std::int16_t TavrelHardware::Level_DAC_Count(float level, std::int32_t frequency, const InstrumentSettings& settings) {
    // Double precision from the single-precision operands, in this order: MHz times
    // FCL_A, plus FCL_B, taken from the level, then the offset; held as a single.
    double corrected = static_cast<double>(level) -
                       (static_cast<double>(frequency) / 1'000'000.0 * static_cast<double>(settings.FCL_A()) +
                        static_cast<double>(settings.FCL_B()));
    if (settings.Cal_State() == kTrue) corrected += static_cast<double>(settings.Amplitude_Offset());
    const float c = ToSingle(corrected);
    return ToInt16(static_cast<double>(c) * static_cast<double>(settings.ACL_A()) +
                   static_cast<double>(settings.ACL_B()));
}

void TavrelHardware::Fill_Level_Packet(Tx_Packet& packet, std::int16_t address, std::int16_t count) {
    packet = Tx_Packet{};
    packet.Address = CheckedByte(address);
    packet.Command[0] = 'L';
    const int high = count / 256;  // truncated toward zero: a negative count overflows below
    packet.Data[2] = CheckedByte(high);
    packet.Data[3] = CheckedByte(count - 256 * high);
}

void TavrelHardware::Send_Level(float level) {
    const std::int16_t count = Level_DAC_Count(level, settings_.Get_Frequency(), settings_);
    Tx_Packet packet;
    Fill_Level_Packet(packet, settings_.Get_Device_Address(), count);
    Log_Transmit_Failure("Set_Level", link_.Transmit_Packet(packet));
    // Stored whatever the transmit status: the program's picture is what it asked for.
    settings_.Store_Level(level, count);
}

void TavrelHardware::Set_Level(float level) {
    // Direct callers (level buttons, start-up, re-send after calibration) have no
    // handler of their own: a count out of range is reported here and nothing changes.
    try {
        Send_Level(level);
    } catch (const RuntimeError& error) {
        ShowRuntimeError(dialogs_, "Set_Level", error);
    }
}

}  // namespace kestrane
