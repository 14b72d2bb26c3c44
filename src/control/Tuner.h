// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The control core: the one place where the frequency and the level change, whoever asks
// for it (the window's spin buttons, wheel, keys and typed values, an assistive tool,
// remote control, the calibration dialog's re-programming, the instrument coming back,
// a sweep). A change takes its value from the instrument settings, converts and clamps
// it, programs the instrument (Set_Tavrel_Frequency, Set_Level) and hands the result to
// the view, whose display procedure shows it and processes the pending window events.
// The status poll and the instrument's return after a hang-up are made here too.
//
// What lies between the generator and the device under test (offsets, a multiplier, a
// level limit) is applied here too, so that every client gets it: the values a client
// sees, types and asks for are the values at the device; the line carries the
// generator's own values, clamped to its range, and a level above the limit is refused
// before anything is sent. The channel step and the unit of levels without a suffix are
// kept here for every client as well.
//
// The changes run at once; a client that may be called from the events of another
// change (anything driven by the window's event loop) submits them through Queue(), so
// that they never nest. No Qt: the window is a TunerView, and the core runs on its
// thread; the link's exchanges block that thread within their deadlines.
//
// No exception leaves a public procedure: a run-time error ends in the "Error:" box
// titled with the procedure that handled it, and the view shows the value reached.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "control/ChangeQueue.h"
#include "generator/LevelUnits.h"
#include "generator/Offsets.h"
#include "instrument/InstrumentStatus.h"

namespace kestrane {

class InstrumentConditions;
class InstrumentSettings;
class TavrelHardware;
class UserDialogs;

// What the core tells the window.
class TunerView {
public:
    virtual ~TunerView() = default;
    // The display procedures: show the value at the device (the generator's own while no
    // offset is set), paint it at once, then process the window's pending events.
    virtual void Show_Frequency(std::int64_t frequency_hz) = 0;
    virtual void Show_Level(float level_dbm) = 0;
    // The offsets, multiplier and limit now in force, told when they change (and when
    // the view is set), so that the view can show them plainly while any is set; the
    // frequency and level follow, shown through them.
    virtual void Show_Offsets(const generator::Offsets& offsets) { (void)offsets; }
    // Whether the instrument is reachable at the port and address where it answered.
    // Told after every change and poll; the view redraws only what differs.
    virtual void Show_Connection(bool connected, std::int16_t port, std::int16_t address) = 0;
    virtual void Show_Spur_Avoidance(bool on) = 0;
    // A remote client's lockout of the controls made by hand, and its end.
    virtual void Show_Remote_Lockout(bool locked) = 0;
};

class Tuner {
public:
    // The two rows of digits: the frequency's nine (digit k weighs 10^k Hz) and the
    // level's three (digit k weighs 10^(k-1) dB).
    enum class Row { Frequency, Level };
    static constexpr int kFrequencyDigits = 9;
    static constexpr int kLevelDigits = 3;

    Tuner(TavrelHardware& hardware, UserDialogs& dialogs);

    // The view that shows the changes; none (nothing shown) until one is set.
    void Set_View(TunerView* view);
    ChangeQueue& Queue() { return queue_; }
    // Told before every change of frequency or level, whoever makes it (a running
    // sweep ends when the change is not its own).
    void Set_Change_Observer(std::function<void()> observer) { changeObserver_ = std::move(observer); }

    // ---- Changes, made at once (from a job of the queue, or where nothing else runs) ----
    // Values are at the device under test unless the name says "Generator".

    // Rounded to a whole hertz (ties to even), turned into the generator's frequency,
    // clamped, programmed and shown.
    void Apply_Frequency(double frequency_hz);
    // Kept in single precision without rounding to tenths (the display rounds), turned
    // into the generator's level, clamped, programmed and shown. A level above the limit
    // (or not a number) is refused: nothing is sent or shown, and the reason comes back.
    std::optional<std::string> Apply_Level(double level_dbm);
    // The generator's own values, already within its range and checked against the
    // limit (a sweep's points, a preset), programmed and shown.
    void Apply_Generator_Frequency(std::int32_t frequency_hz);
    void Apply_Generator_Level(float level_dbm);
    // The frequency moved by `steps` channel steps.
    void Step_Channel(int steps);
    // `steps` times the digit's weight added (negative: taken away), as one change.
    void Step_Digit(Row row, int digit, int steps);
    // The digit becomes `figure` (0..9): the value changes by the difference. A
    // negative level grows away from zero as the figure grows.
    void Set_Digit(Row row, int digit, int figure);
    // The lowest or highest value of a row.
    void Go_To_Limit(Row row, bool highest);
    // After the calibration dialog: the level and then the frequency programmed again
    // under the corrections just confirmed, each shown.
    void Reprogram();

    // ---- Settings that send nothing ----

    // The offsets, multiplier and limit (checked by the caller: generator::Check_Offsets).
    // The generator keeps its values; the view is told the offsets and the values as now
    // seen at the device. Values the offsets no longer allow are brought within them
    // through the same path as any change: a level above the limit down to the limit, a
    // frequency whose value at the device the window cannot show to the nearest one it
    // can (unless the caller sets checked values next: `bringWithin` false). From then
    // on every frequency programmed is kept within generator::Generator_Frequency_Range.
    void Set_Offsets(const generator::Offsets& offsets, bool bringWithin = true);
    const generator::Offsets& Offsets() const { return offsets_; }
    // The channel step (1 Hz .. 249 MHz), shared with remote control's frequency step.
    static constexpr std::int64_t kMaxChannelStep_hz = 249'000'000;
    bool Set_Channel_Step_Hz(std::int64_t step_hz);
    std::int64_t Channel_Step_Hz() const { return channelStep_hz_; }
    // The unit of a level given without one (remote control's UNIT:POWer).
    void Set_Level_Unit(generator::LevelUnit unit) { levelUnit_ = unit; }
    generator::LevelUnit Level_Unit() const { return levelUnit_; }

    void Set_Spur_Avoidance(bool on);
    // Quiet mode: no poll; a change made while the instrument is gone probes for it.
    void Set_Quiet(bool quiet) { quiet_ = quiet; }
    // A remote client's lockout: while locked, the window refuses changes made by hand.
    void Set_Local_Lockout(bool locked);
    bool Local_Lockout() const { return lockout_; }

    // ---- Queries ----

    // The poll's tick: while the instrument is gone, one probe for it (programmed again
    // in full when it answers), else a status exchange. All false unless it answered.
    // A tick that comes inside a sweep's point (from the events its display procedure
    // processes) exchanges nothing and gives the last tick's result: the poll runs
    // between points, never inside one.
    InstrumentStatus Poll_Status();
    // A fresh status exchange.
    InstrumentStatus Query_Status();
    // The status conditions that every status exchange records.
    InstrumentConditions& Conditions();
    // The firmware version, none when the instrument did not answer.
    std::optional<float> Firmware_Version();
    // Tells the view whether the instrument is reachable (after an exchange made
    // elsewhere, such as the About dialog's).
    void Refresh_Connection();

    // ---- Current values, from the instrument settings ----

    // At the device under test.
    std::int64_t Frequency_Hz() const;
    float Level_Dbm() const;
    // The generator's own, as on the line.
    std::int32_t Generator_Frequency_Hz() const;
    float Generator_Level_Dbm() const;
    // The level-DAC count last sent.
    std::int16_t Level_DAC() const;
    bool Spur_Avoidance() const;
    bool Connected() const;
    std::int16_t Port() const;
    std::int16_t Address() const;
    // The digit of a row as the window shows it (the level rounded to one decimal).
    int Digit(Row row, int digit) const;
    // A row's limits at the device: Hz for the frequency, dBm for the level (its upper
    // end lowered to the limit).
    double Lowest(Row row) const;
    double Highest(Row row) const;

private:
    void Program_Frequency(double generator_hz);
    void Program_Level(double generator_dbm);
    void Restore_After_Change();
    void Tell_Connection();
    // Runs one step of a change; a run-time error that escapes it is shown as the
    // "Error:" box titled with `procedure`, and the change goes on.
    template <class Step>
    void Guarded(const char* procedure, Step&& step);

    TavrelHardware& hardware_;
    InstrumentSettings& settings_;
    UserDialogs& dialogs_;
    TunerView* view_ = nullptr;
    ChangeQueue queue_;
    std::function<void()> changeObserver_;
    bool quiet_ = false;
    bool lockout_ = false;
    generator::Offsets offsets_;
    generator::FrequencyRange generatorRange_ = generator::Generator_Frequency_Range(offsets_);
    std::int64_t channelStep_hz_ = 1'000'000;
    generator::LevelUnit levelUnit_ = generator::LevelUnit::Dbm;
    InstrumentStatus lastPoll_;
};

}  // namespace kestrane
