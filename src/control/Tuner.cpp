// SPDX-License-Identifier: GPL-3.0-or-later
#include "control/Tuner.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <exception>
#include <limits>
#include <string>

#include "common/NumberText.h"
#include "common/Numbers.h"
#include "common/RuntimeError.h"
#include "common/UserDialogs.h"
#include "generator/Arithmetic.h"
#include "instrument/TavrelHardware.h"

namespace kestrane {

namespace {

// 10^power, exactly, for the small powers the digits use.
double PowerOfTen(int power) {
    return std::pow(10.0, power);
}

// A frequency at the device rounded to a whole hertz, ties to even; one that no offset
// could bring into the instrument's range overflows, as the conversion of a frequency
// without offsets does.
std::int64_t WholeHz(double hz) {
    constexpr double kFarBeyond_hz = 1e16;
    if (!(hz > -kFarBeyond_hz && hz < kFarBeyond_hz)) throw RuntimeError(ErrorKind::Overflow);
    return generator::Round_Half_Even(static_cast<long double>(hz));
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

void Tuner::Set_View(TunerView* view) {
    view_ = view;
    if (view_) view_->Show_Offsets(offsets_);
}

void Tuner::Apply_Frequency(double frequency_hz) {
    if (changeObserver_) changeObserver_();
    double generator_hz = frequency_hz;
    if (offsets_.Any()) {
        try {
            generator_hz = static_cast<double>(generator::Request_Frequency(offsets_, WholeHz(frequency_hz)).generator);
        } catch (const RuntimeError&) {
            // Beyond any frequency: the conversion below raises the same overflow, and
            // nothing is sent.
            generator_hz = std::numeric_limits<double>::quiet_NaN();
        }
    }
    Program_Frequency(generator_hz);
}

void Tuner::Apply_Generator_Frequency(std::int32_t frequency_hz) {
    if (changeObserver_) changeObserver_();
    Program_Frequency(frequency_hz);
}

void Tuner::Program_Frequency(double generator_hz) {
    const ChangeQueue::Running running(queue_);
    std::int32_t frequency = settings_.Get_Frequency();
    Guarded("Set_Tavrel_Frequency", [&] {
        // The conversion guards against overflow. Under offsets the range is narrowed to
        // the frequencies whose value at the device the window can show.
        frequency = InstrumentSettings::Clamp_Frequency(ToInt32(generator_hz));
        if (offsets_.Any())
            frequency = static_cast<std::int32_t>(std::clamp<std::int64_t>(frequency, generatorRange_.low_hz, generatorRange_.high_hz));
        hardware_.Set_Tavrel_Frequency(frequency);
    });
    Restore_After_Change();
    Tell_Connection();
    if (view_) view_->Show_Frequency(generator::Shown_Frequency_Hz(offsets_, frequency));
}

std::optional<std::string> Tuner::Apply_Level(double level_dbm) {
    if (!std::isfinite(level_dbm)) return std::string("not a number");
    if (offsets_.level_limit_tenths) {
        // Compared in tenths as the level is shown: 10.04 is 10.0.
        const std::optional<int> tenths = generator::Tenths_From_Db(level_dbm);
        if (!tenths || *tenths > *offsets_.level_limit_tenths)
            return "above the level limit of " +
                   FormatNumber(generator::Db_From_Tenths(*offsets_.level_limit_tenths), "0.0", '.') + " dBm";
    }
    if (changeObserver_) changeObserver_();
    Program_Level(level_dbm - generator::Db_From_Tenths(offsets_.level_offset_tenths));
    return std::nullopt;
}

void Tuner::Apply_Generator_Level(float level_dbm) {
    if (changeObserver_) changeObserver_();
    Program_Level(level_dbm);
}

void Tuner::Program_Level(double generator_dbm) {
    const ChangeQueue::Running running(queue_);
    float level = settings_.Get_Level();
    Guarded("Set_Level", [&] {
        level = InstrumentSettings::Clamp_Level(ToSingle(generator_dbm));
        hardware_.Set_Level(level);
    });
    Restore_After_Change();
    Tell_Connection();
    if (view_) view_->Show_Level(Level_Dbm());
}

void Tuner::Step_Channel(int steps) {
    Apply_Frequency(static_cast<double>(Frequency_Hz()) + static_cast<double>(steps) * static_cast<double>(channelStep_hz_));
}

void Tuner::Step_Digit(Row row, int digit, int steps) {
    // Both sums are exact in double precision for the frequency; the level's is
    // computed in double and kept in single precision.
    if (row == Row::Frequency)
        Apply_Frequency(static_cast<double>(Frequency_Hz()) + steps * PowerOfTen(digit));
    else
        Apply_Level(static_cast<double>(Level_Dbm()) + steps * PowerOfTen(digit - 1));
}

void Tuner::Set_Digit(Row row, int digit, int figure) {
    const int shown = Digit(row, digit);
    if (row == Row::Frequency) {
        const int sign = Frequency_Hz() < 0 ? -1 : 1;
        Apply_Frequency(static_cast<double>(Frequency_Hz()) + sign * (figure - shown) * PowerOfTen(digit));
        return;
    }
    const int sign = FormatNumber(Level_Dbm(), "00.0", '.').front() == '-' ? -1 : 1;
    Apply_Level(static_cast<double>(Level_Dbm()) + sign * (figure - shown) * PowerOfTen(digit - 1));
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
    if (view_) view_->Show_Level(Level_Dbm());
    Guarded("Set_Tavrel_Frequency", [&] { hardware_.Set_Tavrel_Frequency(settings_.Get_Frequency()); });
    Tell_Connection();
    if (view_) view_->Show_Frequency(Frequency_Hz());
}

void Tuner::Set_Offsets(const generator::Offsets& offsets, bool bringWithin) {
    offsets_ = offsets;
    generatorRange_ = generator::Generator_Frequency_Range(offsets_);
    if (view_) view_->Show_Offsets(offsets_);
    const std::optional<int> limit = offsets_.level_limit_tenths;
    const std::optional<int> now = generator::Tenths_From_Db(Level_Dbm());
    if (bringWithin && limit && now && *now > *limit) {
        // The device must not stay above its limit: the level comes down to it.
        Apply_Level(generator::Db_From_Tenths(*limit));
    } else if (view_) {
        const ChangeQueue::Running running(queue_);
        view_->Show_Level(Level_Dbm());
    }
    const std::int32_t frequency = Generator_Frequency_Hz();
    if (bringWithin && (frequency < generatorRange_.low_hz || frequency > generatorRange_.high_hz)) {
        // A frequency whose value at the device the window cannot show moves to the
        // nearest one it can.
        Apply_Generator_Frequency(frequency);
    } else if (view_) {
        const ChangeQueue::Running running(queue_);
        view_->Show_Frequency(Frequency_Hz());
    }
}

bool Tuner::Set_Channel_Step_Hz(std::int64_t step_hz) {
    if (step_hz < 1 || step_hz > kMaxChannelStep_hz) return false;
    channelStep_hz_ = step_hz;
    return true;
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
    if (queue_.Running_Job_Of(Client::Sweep)) return lastPoll_;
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
    lastPoll_ = status;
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

std::int64_t Tuner::Frequency_Hz() const {
    return generator::Shown_Frequency_Hz(offsets_, settings_.Get_Frequency());
}

float Tuner::Level_Dbm() const {
    if (offsets_.level_offset_tenths == 0) return settings_.Get_Level();
    return static_cast<float>(settings_.Get_Level() + generator::Db_From_Tenths(offsets_.level_offset_tenths));
}

std::int32_t Tuner::Generator_Frequency_Hz() const {
    return settings_.Get_Frequency();
}

float Tuner::Generator_Level_Dbm() const {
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
        const auto weight = static_cast<std::int64_t>(PowerOfTen(digit));
        const std::int64_t hz = Frequency_Hz();
        return static_cast<int>((hz < 0 ? -hz : hz) / weight % 10);
    }
    // "-12.3": the tenths are the last character, the units the third from the end,
    // the tens the fourth.
    const std::string text = FormatNumber(Level_Dbm(), "00.0", '.');
    const std::size_t fromEnd = digit == 0 ? 1 : digit == 1 ? 3 : 4;
    return text.size() >= fromEnd ? text[text.size() - fromEnd] - '0' : 0;
}

double Tuner::Lowest(Row row) const {
    if (row == Row::Frequency) return static_cast<double>(generator::Shown_Frequency_Range(offsets_).low_hz);
    if (offsets_.level_offset_tenths == 0) return InstrumentSettings::kMinLevel;
    return generator::Db_From_Tenths(generator::Shown_Level_Range(offsets_).low_tenths);
}

double Tuner::Highest(Row row) const {
    if (row == Row::Frequency) return static_cast<double>(generator::Shown_Frequency_Range(offsets_).high_hz);
    if (offsets_.level_offset_tenths == 0 && !offsets_.level_limit_tenths) return InstrumentSettings::kMaxLevel;
    return generator::Db_From_Tenths(generator::Shown_Level_Range(offsets_).high_tenths);
}

}  // namespace kestrane
