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

}  // namespace kestrane
