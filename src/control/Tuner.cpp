// SPDX-License-Identifier: GPL-3.0-or-later
#include "control/Tuner.h"

#include <bit>
#include <cmath>
#include <exception>
#include <string>

#include "common/NumberText.h"
#include "common/Numbers.h"
#include "common/RuntimeError.h"
#include "common/UserDialogs.h"
#include "instrument/TavrelHardware.h"

namespace kestrane {

namespace {

// 10^power, exactly, for the small powers the digits use.
double PowerOfTen(int power) {
    return std::pow(10.0, power);
}

}  // namespace

Tuner::Tuner(TavrelHardware& hardware, UserDialogs& dialogs)
    : hardware_(hardware), settings_(hardware.Settings()), dialogs_(dialogs) {}

template <class Step>
void Tuner::Guarded(const char* procedure, Step&& step) {
    try {
        step();
    } catch (const RuntimeError& error) {
        ShowRuntimeError(dialogs_, procedure, error);
    } catch (const std::exception& error) {
        dialogs_.ShowMessage(std::string("Error:") + error.what(), procedure, MessageIcon::None);
    }
}

void Tuner::Apply_Frequency(double frequency_hz) {
    if (changeObserver_) changeObserver_();
    const ChangeQueue::Running running(queue_);
    std::int32_t frequency = settings_.Get_Frequency();
    Guarded("Set_Tavrel_Frequency", [&] {
        // The conversion guards against overflow.
        frequency = InstrumentSettings::Clamp_Frequency(ToInt32(frequency_hz));
        hardware_.Set_Tavrel_Frequency(frequency);
    });
    Restore_After_Change();
    Tell_Connection();
    if (view_) view_->Show_Frequency(frequency);
}

void Tuner::Apply_Level(double level_dbm) {
    if (changeObserver_) changeObserver_();
    const ChangeQueue::Running running(queue_);
    float level = settings_.Get_Level();
    Guarded("Set_Level", [&] {
        level = InstrumentSettings::Clamp_Level(ToSingle(level_dbm));
        hardware_.Set_Level(level);
    });
    Restore_After_Change();
    Tell_Connection();
    if (view_) view_->Show_Level(level);
}

void Tuner::Step_Digit(Row row, int digit, int steps) {
    // Both sums are exact in double precision for the frequency; the level's is
    // computed in double and kept in single precision.
    if (row == Row::Frequency)
        Apply_Frequency(static_cast<double>(settings_.Get_Frequency()) + steps * PowerOfTen(digit));
    else
        Apply_Level(static_cast<double>(settings_.Get_Level()) + steps * PowerOfTen(digit - 1));
}

void Tuner::Set_Digit(Row row, int digit, int figure) {
    const int shown = Digit(row, digit);
    if (row == Row::Frequency) {
        Apply_Frequency(static_cast<double>(settings_.Get_Frequency()) + (figure - shown) * PowerOfTen(digit));
        return;
    }
    const int sign = FormatNumber(settings_.Get_Level(), "00.0", '.').front() == '-' ? -1 : 1;
    Apply_Level(static_cast<double>(settings_.Get_Level()) + sign * (figure - shown) * PowerOfTen(digit - 1));
}

void Tuner::Go_To_Limit(Row row, bool highest) {
    if (row == Row::Frequency)
        Apply_Frequency(highest ? Highest(row) : Lowest(row));
    else
        Apply_Level(highest ? Highest(row) : Lowest(row));
}

void Tuner::Reprogram() {
    const ChangeQueue::Running running(queue_);
    // Level first, then frequency, each shown.
    Guarded("Set_Level", [&] { hardware_.Set_Level(settings_.Get_Level()); });
    if (view_) view_->Show_Level(settings_.Get_Level());
    Guarded("Set_Tavrel_Frequency", [&] { hardware_.Set_Tavrel_Frequency(settings_.Get_Frequency()); });
    Tell_Connection();
    if (view_) view_->Show_Frequency(settings_.Get_Frequency());
}

void Tuner::Set_Spur_Avoidance(bool on) {
    settings_.Set_Spur_Avoidance(on ? kTrue : kFalse);
    if (view_) view_->Show_Spur_Avoidance(on);
}

void Tuner::Set_Local_Lockout(bool locked) {
    lockout_ = locked;
    if (view_) view_->Show_Remote_Lockout(locked);
}

InstrumentConditions& Tuner::Conditions() {
    return hardware_.Conditions();
}

InstrumentStatus Tuner::Poll_Status() {
    InstrumentStatus status;
    if (!Connected()) {
        // The tick probes for the instrument instead of polling it; a status query
        // would only fail. Back, it is programmed again and polled at once.
        hardware_.Restore_Instrument();
        Tell_Connection();
    }
    if (Connected()) {
        status = Query_Status();
        Tell_Connection();  // a hang-up found by the query shows at once
    }
    return status;
}

InstrumentStatus Tuner::Query_Status() {
    std::int16_t pll0 = kFalse, pll1 = kFalse, leveled = kFalse;
    Guarded("Tavrel_Status", [&] { hardware_.Tavrel_Status(pll0, pll1, leveled); });
    return {pll0 == kTrue, pll1 == kTrue, leveled == kTrue};
}

std::optional<float> Tuner::Firmware_Version() {
    const float version = hardware_.Get_Firmware_Version();
    // 9999 is the procedure's "no answer", compared bit for bit.
    if (std::bit_cast<std::uint32_t>(version) == std::bit_cast<std::uint32_t>(TavrelHardware::kNoFirmwareVersion))
        return std::nullopt;
    return version;
}

void Tuner::Refresh_Connection() {
    Tell_Connection();
}

void Tuner::Restore_After_Change() {
    // In quiet mode no tick probes: the change itself tries once.
    if (Connected() || !quiet_) return;
    hardware_.Restore_Instrument();
}

void Tuner::Tell_Connection() {
    if (view_) view_->Show_Connection(Connected(), Port(), Address());
}

std::int32_t Tuner::Frequency_Hz() const {
    return settings_.Get_Frequency();
}

float Tuner::Level_Dbm() const {
    return settings_.Get_Level();
}

std::int16_t Tuner::Level_DAC() const {
    return settings_.Get_Level_DAC();
}

bool Tuner::Spur_Avoidance() const {
    return settings_.Spur_Avoidance() == kTrue;
}

bool Tuner::Connected() const {
    return hardware_.Instrument_Connected();
}

std::int16_t Tuner::Port() const {
    return settings_.Get_Comm_Port();
}

std::int16_t Tuner::Address() const {
    return settings_.Get_Device_Address();
}

int Tuner::Digit(Row row, int digit) const {
    if (row == Row::Frequency) {
        const std::int32_t weight = static_cast<std::int32_t>(PowerOfTen(digit));
        return static_cast<int>(settings_.Get_Frequency() / weight % 10);
    }
    // "-12.3": the tenths are the last character, the units the third from the end,
    // the tens the fourth.
    const std::string text = FormatNumber(settings_.Get_Level(), "00.0", '.');
    const std::size_t fromEnd = digit == 0 ? 1 : digit == 1 ? 3 : 4;
    return text.size() >= fromEnd ? text[text.size() - fromEnd] - '0' : 0;
}

double Tuner::Lowest(Row row) const {
    return row == Row::Frequency ? InstrumentSettings::kMinFrequency : InstrumentSettings::kMinLevel;
}

double Tuner::Highest(Row row) const {
    return row == Row::Frequency ? InstrumentSettings::kMaxFrequency : InstrumentSettings::kMaxLevel;
}

}  // namespace kestrane
