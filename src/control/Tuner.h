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

#include "control/ChangeQueue.h"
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
    // The display procedures: show the value, paint it at once, then process the
    // window's pending events.
    virtual void Show_Frequency(std::int32_t frequency_hz) = 0;
    virtual void Show_Level(float level_dbm) = 0;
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
    void Set_View(TunerView* view) { view_ = view; }
    ChangeQueue& Queue() { return queue_; }
    // Told before every change of frequency or level, whoever makes it (a running
    // sweep ends when the change is not its own).
    void Set_Change_Observer(std::function<void()> observer) { changeObserver_ = std::move(observer); }

    // ---- Changes, made at once (from a job of the queue, or where nothing else runs) ----

    // Rounded to a whole hertz (ties to even), clamped, programmed and shown.
    void Apply_Frequency(double frequency_hz);
    // Kept in single precision without rounding to tenths (the display rounds),
    // clamped, programmed and shown.
    void Apply_Level(double level_dbm);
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

    void Set_Spur_Avoidance(bool on);
    // Quiet mode: no poll; a change made while the instrument is gone probes for it.
    void Set_Quiet(bool quiet) { quiet_ = quiet; }
    // A remote client's lockout: while locked, the window refuses changes made by hand.
    void Set_Local_Lockout(bool locked);
    bool Local_Lockout() const { return lockout_; }

    // ---- Queries ----

    // The poll's tick: while the instrument is gone, one probe for it (programmed again
    // in full when it answers), else a status exchange. All false unless it answered.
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

    std::int32_t Frequency_Hz() const;
    float Level_Dbm() const;
    // The level-DAC count last sent.
    std::int16_t Level_DAC() const;
    bool Spur_Avoidance() const;
    bool Connected() const;
    std::int16_t Port() const;
    std::int16_t Address() const;
    // The digit of a row as the window shows it (the level rounded to one decimal).
    int Digit(Row row, int digit) const;
    // A row's limits: Hz for the frequency, dBm for the level.
    double Lowest(Row row) const;
    double Highest(Row row) const;

private:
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
};

}  // namespace kestrane
