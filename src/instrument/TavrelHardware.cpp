// SPDX-License-Identifier: GPL-3.0-or-later
#include "instrument/TavrelHardware.h"

namespace kestrane {

TavrelHardware::TavrelHardware(InstrumentSettings& settings, SerialModule& link, ErrorLogging& log,
                               UserDialogs& dialogs)
    : settings_(settings), link_(link), log_(log), dialogs_(dialogs) {}

void TavrelHardware::Apply_Startup_Settings(const StartupValues& values) {
    settings_.Set_Frequency_Error(values.frequencyError);
    // The first frequency after start also programs PLL 1 and re-sends the level still
    // held (0.0 dBm); the restored level follows.
    Set_Tavrel_Frequency(values.lastFrequency);
    Set_Level(values.lastLevel);
}

bool TavrelHardware::Restore_Instrument() {
    if (Instrument_Connected()) return true;
    if (!link_.Reconnect(settings_.Get_Comm_Port(), settings_.Get_Device_Address())) return false;
    Reprogram_Instrument();
    return Instrument_Connected();
}

void TavrelHardware::Reprogram_Instrument() {
    // The instrument lost every setting with its power: PLL 1 must go out again even
    // though its choice is the one last sent.
    Last_PLL1_Frequency = 0;
    Set_Tavrel_Frequency(settings_.Get_Frequency());
}

}  // namespace kestrane
