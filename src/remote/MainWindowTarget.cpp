#include "remote/MainWindowTarget.h"

#include <bit>

#include "common/NumberText.h"
#include "instrument/TavrelHardware.h"
#include "ui/frmMain.h"

namespace kestrane {

// Adapts the main window and the instrument hardware to one remote-control target. Readings come
// from the hardware's settings and status, while every change goes through the window's apply and
// set calls. The firmware version is asked of the hardware until a real answer arrives, and is
// then kept.
std::int32_t MainWindowTarget::Frequency_Hz() const {
    return hardware_.Settings().Get_Frequency();
}

float MainWindowTarget::Level_Dbm() const {
    return hardware_.Settings().Get_Level();
}

void MainWindowTarget::Set_Frequency(std::int32_t frequency_hz) {
    window_.Apply_Frequency(frequency_hz);
}

void MainWindowTarget::Set_Level(float level_dbm) {
    window_.Apply_Level(level_dbm);
}

bool MainWindowTarget::Spur_Avoidance() const {
    return hardware_.Settings().Spur_Avoidance() == kTrue;
}

void MainWindowTarget::Set_Spur_Avoidance(bool on) {
    window_.Set_Spur_Avoidance(on);
}

InstrumentStatus MainWindowTarget::Query_Status() {
    // A flag counts as true only when it equals kTrue; any other value, including the kFalse each
    // one starts with, reads as false.
    std::int16_t pll0 = kFalse, pll1 = kFalse, leveled = kFalse;
    hardware_.Tavrel_Status(pll0, pll1, leveled);
    return {pll0 == kTrue, pll1 == kTrue, leveled == kTrue};
}

std::string MainWindowTarget::Port_Address() const {
    // Comm port and device address joined by a colon, e.g. port 3 and address 5 give "3:5".
    return PlainText(hardware_.Settings().Get_Comm_Port()) + ":" + PlainText(hardware_.Settings().Get_Device_Address());
}

std::optional<float> MainWindowTarget::Firmware_Version() {
    // Once a real version is cached, the hardware is not asked again; a no-answer leaves firmware_
    // empty, so the next call asks once more.
    if (firmware_) return firmware_;
    const float version = hardware_.Get_Firmware_Version();
    // 9999 is the procedure's "no answer", compared bit for bit as the About dialog does.
    if (std::bit_cast<std::uint32_t>(version) != std::bit_cast<std::uint32_t>(TavrelHardware::kNoFirmwareVersion))
        firmware_ = version;
    return firmware_;
}

bool MainWindowTarget::Busy() const {
    return window_.Is_Applying();
}

InstrumentConditions& MainWindowTarget::Conditions() {
    return hardware_.Conditions();
}

void MainWindowTarget::Set_Local_Lockout(bool locked) {
    window_.Show_Remote_Lockout(locked);
}

}  // namespace kestrane
