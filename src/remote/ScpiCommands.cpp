// SPDX-License-Identifier: GPL-3.0-or-later
#include "remote/ScpiCommands.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

#include "common/NumberText.h"
#include "common/Numbers.h"
#include "common/Version.h"
#include "control/Generator.h"
#include "control/SweepRunner.h"
#include "control/Tuner.h"
#include "generator/LevelUnits.h"
#include "instrument/InstrumentSettings.h"

namespace kestrane::scpi {

namespace {

// What a handler gets: the shared state, this connection's errors and the command, the
// session, and whether the line already holds a reply.
struct Context {
    // Only references: a Context is built for a single handler call in Run_Next_Command and must
    // not outlive it.
    ScpiCommands& commands;
    ErrorQueue& errors;
    const Command& command;
    ScpiSession& session;
    // True when an earlier query on the same line has already added a reply; *STB? counts it as a
    // message waiting.
    bool replyPending;
    std::string& detail;  // what follows the error's standard text, when it fails
    TuningTarget& Target() const { return commands.Target(); }
    const std::vector<Parameter>& Parameters() const { return command.parameters; }
};

using Handler = int (*)(const Context&, std::string& reply);

// The detail after the hardware error when the instrument is unplugged.
constexpr const char* kDisconnected = "instrument disconnected";

// A header of the command tree, written with its optional nodes in brackets:
// "[SOURce]:FREQuency:[CW]". The upper-case letters of a node are its short form.
struct Entry {
    const char* header;
    Handler set;    // null: no command form
    Handler query;  // null: no query form
};

// Upper bound of the channel step for both SetStep and QueryStep, taken from the tuner so the two
// agree.
constexpr std::int64_t kMaxStep_hz = Tuner::kMaxChannelStep_hz;

// A handler's answer that the line must wait for a single sweep to end (never queued).
constexpr int kWaitForSweep = 1;

// Only a Word parameter can match; numbers and strings never do, whatever their text.
bool IsWord(const Parameter& p, std::string_view longForm) {
    return p.kind == Parameter::Kind::Word && scpi::Mnemonic_Matches(p.word, longForm);
}

// The lengths must be equal, so "HZ" does not match "KHZ"; "khz", "kHz" and "KHZ" all match "KHZ".
bool UnitIs(const Parameter& p, std::string_view unit) {
    if (p.unit.size() != unit.size()) return false;
    for (std::size_t i = 0; i < unit.size(); ++i)
        if ((p.unit[i] & ~0x20) != unit[i]) return false;  // ASCII letters only: upper-case both
    return true;
}

// Any parameter at all is refused. Callers hand a nonzero result straight back as the command's
// error.
int NoParameters(const Context& c) {
    return c.Parameters().empty() ? kNoError : kParameterNotAllowed;
}

// The single parameter of a command that needs exactly one.
int OneParameter(const Context& c, const Parameter*& parameter) {
    // The checks run in a fixed order: missing, then too many, then type. A quoted string is a
    // data type error for every command here, so callers see only words and numbers.
    if (c.Parameters().empty()) return kMissingParameter;
    if (c.Parameters().size() > 1) return kParameterNotAllowed;
    parameter = &c.Parameters().front();
    return parameter->kind == Parameter::Kind::String ? kDataTypeError : kNoError;
}

// A query that answers its value, or its least or greatest value after MIN or MAX.
int AnswerWithBounds(const Context& c, std::string& reply, std::string current, std::string least,
                     std::string greatest) {
    // Without a parameter the current value is answered; with MIN or MAX the bound. For example
    // FREQ? MAX answers the highest frequency.
    if (c.Parameters().empty()) {
        reply = std::move(current);
        return kNoError;
    }
    if (c.Parameters().size() > 1) return kParameterNotAllowed;
    const Parameter& p = c.Parameters().front();
    if (IsWord(p, "MINimum")) {
        reply = std::move(least);
    } else if (IsWord(p, "MAXimum")) {
        reply = std::move(greatest);
    } else {
        // Any other word, or a number, after the query is refused.
        return kParameterNotAllowed;
    }
    return kNoError;
}

// A number in hertz with its optional unit, rounded to the nearest hertz, ties to even.
int Hertz(const Parameter& p, double& hz) {
    // The exponent is the power of ten Number_Value applies: 2.5 MHZ gives 2.5e6 Hz.
    int exponent = 0;
    if (p.unit.empty() || UnitIs(p, "HZ")) {
        exponent = 0;
    } else if (UnitIs(p, "KHZ")) {
        exponent = 3;
    } else if (UnitIs(p, "MHZ")) {
        exponent = 6;
    } else if (UnitIs(p, "GHZ")) {
        exponent = 9;
    } else {
        return kInvalidSuffix;
    }
    // nearbyint in the default rounding mode sends halves to the even neighbour: 1.5 Hz gives 2
    // and 2.5 Hz also gives 2.
    hz = std::nearbyint(Number_Value(p, exponent));
    return kNoError;
}

// Compares in double against the target's current ends, so MIN and MAX always pass and UP past the
// top does not.
bool InFrequencyRange(const Context& c, double hz) {
    return hz >= c.Target().Lowest_Frequency_Hz() && hz <= c.Target().Highest_Frequency_Hz();  // false for NaN too
}

// ---- Common commands ----

int Identify(const Context& c, std::string& reply) {
    if (const int error = NoParameters(c)) return error;
    const std::optional<float> firmware = c.Target().Firmware_Version();
    reply = "Morvane,Kestrane," + c.Target().Port_Address() + "," + PlainText(kVersionMajor) + "." +
            PlainText(kVersionMinor) + "." + PlainText(kVersionRevision) + "/" +
            (firmware ? FormatNumber(*firmware, "#0.0", '.') : std::string("???"));
    return kNoError;
}

// The instrument has no reset state: *RST is accepted and changes nothing.
int Reset(const Context& c, std::string&) {
    return NoParameters(c);
}

// Empties this connection's error queue and its status registers; other sessions keep theirs.
int ClearStatus(const Context& c, std::string&) {
    if (const int error = NoParameters(c)) return error;
    c.errors.Clear();
    c.session.Status().Clear();
    return kNoError;
}

// A single sweep that runs (or waits for its trigger) is an operation still pending; a
// repeating one never completes, so nothing waits for it.
bool SweepPending(const Context& c) {
    // Without the generator core nothing can be pending. A continuous sweep is also not pending,
    // so *OPC and *WAI never wait on it.
    Generator* g = c.commands.Generator_Core();
    return g && g->Sweeps().Running() && !g->Sweeps().Continuous();
}

// Commands run one after another and each has reached the line when it returns, so
// every earlier command is complete when this runs, but for a single sweep: the line
// waits for its end.
int OperationComplete(const Context& c, std::string& reply) {
    if (const int error = NoParameters(c)) return error;
    // The wait code is not an error: Run_Next_Command holds the line, and *OPC? runs again once
    // the sweep has ended.
    if (SweepPending(c)) return kWaitForSweep;
    reply.assign(1, '1');  // not `= "1"`: GCC 12 takes that for an overlapping copy at -O3 (-Wrestrict)
    return kNoError;
}

// With a single sweep running, OPC is set when it ends (if the session is still there);
// the line goes on at once.
int SetOperationComplete(const Context& c, std::string&) {
    if (const int error = NoParameters(c)) return error;
    if (SweepPending(c)) {
        // The callback holds a weak reference to the session and a pointer to its status. The
        // pointer is used only while the reference has not expired, so a session closed before the
        // sweep ends is never touched.
        c.commands.Generator_Core()->Sweeps().When_Ended(
            [alive = c.session.Alive(), status = &c.session.Status()] {
                if (!alive.expired()) status->Operation_Complete();
            });
        return kNoError;
    }
    c.session.Status().Operation_Complete();
    return kNoError;
}

// A register value: a decimal number without a unit, rounded to a whole number (ties to
// even), from 0 to `greatest`.
int RegisterValue(const Context& c, unsigned greatest, unsigned& value) {
    const Parameter* p = nullptr;
    if (const int error = OneParameter(c, p)) return error;
    if (p->kind != Parameter::Kind::Number) return kDataTypeError;
    if (!p->unit.empty()) return kInvalidSuffix;
    // nearbyint sends halves to even: 12.5 gives 12 and 13.5 gives 14. -0.4 gives -0, which passes
    // as 0.
    const double number = std::nearbyint(Number_Value(*p));
    if (!(number >= 0 && number <= greatest)) return kDataOutOfRange;  // false for NaN too
    value = static_cast<unsigned>(number);
    return kNoError;
}

int SetEventStatusEnable(const Context& c, std::string&) {
    unsigned value = 0;
    // 255: the event status enable register has eight bits.
    if (const int error = RegisterValue(c, 255, value)) return error;
    c.session.Status().Set_Event_Status_Enable(static_cast<std::uint8_t>(value));
    return kNoError;
}

int QueryEventStatusEnable(const Context& c, std::string& reply) {
    if (const int error = NoParameters(c)) return error;
    reply = PlainText(c.session.Status().Event_Status_Enable());
    return kNoError;
}

int QueryEventStatus(const Context& c, std::string& reply) {
    if (const int error = NoParameters(c)) return error;
    reply = PlainText(c.session.Status().Take_Event_Status());
    return kNoError;
}

int SetServiceRequestEnable(const Context& c, std::string&) {
    unsigned value = 0;
    // 255 for the eight-bit service request enable register.
    if (const int error = RegisterValue(c, 255, value)) return error;
    c.session.Status().Set_Service_Request_Enable(static_cast<std::uint8_t>(value));
    return kNoError;
}

int QueryServiceRequestEnable(const Context& c, std::string& reply) {
    if (const int error = NoParameters(c)) return error;
    reply = PlainText(c.session.Status().Service_Request_Enable());
    return kNoError;
}

// A reply already gathered on this line counts as a message waiting.
int QueryStatusByte(const Context& c, std::string& reply) {
    if (const int error = NoParameters(c)) return error;
    const SessionStatus& status = c.session.Status();
    // Two bits come from outside the status object: whether this connection's error queue holds
    // anything, and whether a message is available from the session or from a reply gathered
    // earlier on this line.
    reply = PlainText(status.Status_Byte(c.errors.Size() > 0, c.session.Message_Available() || c.replyPending));
    return kNoError;
}

// The instrument's status for a query; when it did not answer, the query answers as the
// flags then read (all false) and queues the hardware error. An unplugged instrument is
// not asked at all.
bool StatusForQuery(const Context& c, InstrumentStatus& status) {
    // When unplugged, the status is zeroed and the disconnected error is queued without any
    // exchange.
    if (!c.Target().Instrument_Connected()) {
        status = {};
        c.errors.Push(kHardwareError, kDisconnected);
        return false;
    }
    // Instrument_Status may answer false from a recent failure without asking the instrument
    // again.
    if (c.commands.Instrument_Status(status)) return true;
    c.errors.Push(kHardwareError, "instrument not answering");
    return false;
}

// The self-test is one status exchange: 0 when the instrument answers it, else 1.
int SelfTest(const Context& c, std::string& reply) {
    if (const int error = NoParameters(c)) return error;
    InstrumentStatus status;
    reply = StatusForQuery(c, status) ? "0" : "1";
    return kNoError;
}

// The instrument has no installed options.
int Options(const Context& c, std::string& reply) {
    if (const int error = NoParameters(c)) return error;
    reply = "0";
    return kNoError;
}

// ---- SCPI status registers ----

using Register = InstrumentConditions::Register;

// The questionable condition is read from a fresh status exchange; the operation
// condition is what the program is doing.
template <Register R>
int QueryCondition(const Context& c, std::string& reply) {
    if (const int error = NoParameters(c)) return error;
    InstrumentStatus status;
    // Only the questionable form starts an exchange; its result is not used, only any error it
    // queues. The reply is always the session's condition of R.
    if (R == Register::Questionable) (void)StatusForQuery(c, status);
    reply = PlainText(c.session.Status().Condition(R));
    return kNoError;
}

template <Register R>
int QueryEvent(const Context& c, std::string& reply) {
    if (const int error = NoParameters(c)) return error;
    reply = PlainText(c.session.Status().Register(R).Take_Event());
    return kNoError;
}

template <Register R, std::uint16_t StatusRegister::*Field>
int SetRegisterField(const Context& c, std::string&) {
    unsigned value = 0;
    if (const int error = RegisterValue(c, 65535, value)) return error;
    // Any value up to 65535 is accepted, but bits outside kUsedBits are dropped, so a written
    // value can read back smaller.
    c.session.Status().Register(R).*Field = static_cast<std::uint16_t>(value & StatusRegister::kUsedBits);
    return kNoError;
}

template <Register R, std::uint16_t StatusRegister::*Field>
int QueryRegisterField(const Context& c, std::string& reply) {
    if (const int error = NoParameters(c)) return error;
    reply = PlainText(c.session.Status().Register(R).*Field);
    return kNoError;
}

int PresetStatus(const Context& c, std::string&) {
    if (const int error = NoParameters(c)) return error;
    c.session.Status().Preset();
    return kNoError;
}

// ---- System ----

int QueryVersion(const Context& c, std::string& reply) {
    if (const int error = NoParameters(c)) return error;
    reply = "1999.0";
    return kNoError;
}

// Remote with lockout: the window's controls are locked until this session goes local
// or goes away, and no other session holds them.
int RemoteWithLock(const Context& c, std::string&) {
    if (const int error = NoParameters(c)) return error;
    // Hold_Lockout flips the session's own flag and the shared count, so a second RWLock from the
    // same session changes nothing.
    c.commands.Hold_Lockout(c.session.Holds_Lockout(), true);
    return kNoError;
}

int GoLocal(const Context& c, std::string&) {
    if (const int error = NoParameters(c)) return error;
    // Releases only this session's hold; the controls unlock once no other session holds them.
    c.commands.Hold_Lockout(c.session.Holds_Lockout(), false);
    return kNoError;
}

// Remote without lockout: the controls stay usable, as they always are.
int GoRemote(const Context& c, std::string&) {
    return NoParameters(c);
}

int Wait(const Context& c, std::string&) {
    if (const int error = NoParameters(c)) return error;
    return SweepPending(c) ? kWaitForSweep : kNoError;
}

// A change made while the instrument is unplugged (or that found it gone) is kept, shown
// and programmed when the instrument comes back, as one made by hand; the client is told
// that it did not go out now.
void ReportUnsent(const Context& c) {
    // Called after the change has been made, so the change stands either way; only the error is
    // added when the instrument is unplugged.
    if (!c.Target().Instrument_Connected()) c.errors.Push(kHardwareError, kDisconnected);
}

// ---- Frequency ----

int SetFrequency(const Context& c, std::string&) {
    const Parameter* p = nullptr;
    if (const int error = OneParameter(c, p)) return error;
    double hz = 0;
    // MIN and MAX take the target's range. UP and DOWN move by the current step from the current
    // frequency.
    if (IsWord(*p, "MINimum")) {
        hz = c.Target().Lowest_Frequency_Hz();
    } else if (IsWord(*p, "MAXimum")) {
        hz = c.Target().Highest_Frequency_Hz();
    } else if (IsWord(*p, "UP")) {
        // UP from near the top lands above the range and is refused below, not clamped.
        hz = static_cast<double>(c.Target().Frequency_Hz()) + static_cast<double>(c.Target().Step_Hz());
    } else if (IsWord(*p, "DOWN")) {
        // DOWN near the bottom is likewise refused, not clamped to the lowest frequency.
        hz = static_cast<double>(c.Target().Frequency_Hz()) - static_cast<double>(c.Target().Step_Hz());
    } else if (p->kind == Parameter::Kind::Number) {
        if (const int error = Hertz(*p, hz)) return error;
    } else {
        return kDataTypeError;
    }
    // Every form, MIN, MAX, UP and DOWN included, goes through the same range test.
    if (!InFrequencyRange(c, hz)) return kDataOutOfRange;
    // The cast drops any fraction toward zero; a number from Hertz is already whole.
    c.Target().Set_Frequency(static_cast<std::int64_t>(hz));
    ReportUnsent(c);
    return kNoError;
}

int QueryFrequency(const Context& c, std::string& reply) {
    // The range's ends are cast to whole hertz for their text.
    return AnswerWithBounds(c, reply, PlainText(c.Target().Frequency_Hz()),
                            PlainText(static_cast<long long>(c.Target().Lowest_Frequency_Hz())),
                            PlainText(static_cast<long long>(c.Target().Highest_Frequency_Hz())));
}

int SetStep(const Context& c, std::string&) {
    const Parameter* p = nullptr;
    if (const int error = OneParameter(c, p)) return error;
    double hz = 0;
    if (IsWord(*p, "MINimum")) {
        hz = 1;
    } else if (IsWord(*p, "MAXimum")) {
        hz = kMaxStep_hz;
    } else if (p->kind == Parameter::Kind::Number) {
        if (const int error = Hertz(*p, hz)) return error;
    } else {
        return kDataTypeError;
    }
    // Checked in double before the cast, so a huge number cannot overflow the int64 and NaN fails
    // as well.
    if (!(hz >= 1 && hz <= kMaxStep_hz)) return kDataOutOfRange;
    // Set_Step_Hz can still refuse a step that passed the range test; that refusal is also
    // answered as out of range.
    return c.Target().Set_Step_Hz(static_cast<std::int64_t>(hz)) ? kNoError : kDataOutOfRange;
}

int QueryStep(const Context& c, std::string& reply) {
    return AnswerWithBounds(c, reply, PlainText(c.Target().Step_Hz()), "1", PlainText(kMaxStep_hz));
}

// The one parameter of an ON|OFF|1|0 command.
int BooleanParameter(const Context& c, bool& on) {
    const Parameter* p = nullptr;
    if (const int error = OneParameter(c, p)) return error;
    if (IsWord(*p, "ON")) {
        on = true;
    } else if (IsWord(*p, "OFF")) {
        on = false;
    } else if (p->kind == Parameter::Kind::Number) {
        if (!p->unit.empty()) return kInvalidSuffix;
        const double value = Number_Value(*p);
        // Exactly 0 or 1 only, with no rounding: 0.5 and 2 are both out of range.
        if (value != 0 && value != 1) return kDataOutOfRange;
        on = value == 1;
    } else {
        return kDataTypeError;
    }
    return kNoError;
}

int SetSpur(const Context& c, std::string&) {
    bool on = false;
    if (const int error = BooleanParameter(c, on)) return error;
    c.Target().Set_Spur_Avoidance(on);
    return kNoError;
}

int QuerySpur(const Context& c, std::string& reply) {
    if (const int error = NoParameters(c)) return error;
    reply.assign(1, c.Target().Spur_Avoidance() ? '1' : '0');
    return kNoError;
}

// The instrument has no output switch: its output is always on. ON is accepted, and OFF
// is refused rather than pretended, so that no script believes the output is off.
int SetOutput(const Context& c, std::string&) {
    bool on = false;
    if (const int error = BooleanParameter(c, on)) return error;
    // OFF passes parsing, so a malformed parameter still gets its own error; only a valid OFF
    // becomes kHardwareMissing.
    return on ? kNoError : kHardwareMissing;
}

int QueryOutput(const Context& c, std::string& reply) {
    if (const int error = NoParameters(c)) return error;
    reply = "1";
    return kNoError;
}

// ---- Level ----

// A level in dBm from a number: in its suffix's unit (DBM, DBUV, V, MV, UV), else in the
// unit of UNIT:POWer; rounded to tenths of a dB, ties to even, as a typed level.
int LevelNumber(const Context& c, const Parameter& p, double& dbm) {
    // The default is the unit of UNIT:POWer; a suffix overrides it for this number only.
    generator::LevelUnit unit = c.Target().Level_Unit();
    if (!p.unit.empty()) {
        const std::optional<generator::LevelUnit> suffix = generator::Level_Unit_From_Suffix(p.unit);
        if (!suffix) return kInvalidSuffix;
        unit = *suffix;
    }
    const std::optional<double> value = generator::Dbm_From(Number_Value(p), unit);
    if (!value) return kDataOutOfRange;  // NaN, infinity, a voltage not above zero
    // The rounding gives the value the same tenths a level typed by hand has.
    dbm = RoundToTenths(*value);
    return kNoError;
}

// A level parameter: MIN, MAX or a number, within what the instrument can produce at the
// device and not above the limit.
int LevelParameter(const Context& c, const Parameter& p, double& dbm) {
    // MIN and MAX are the target's current ends, so they pass the range test below.
    if (IsWord(p, "MINimum")) {
        dbm = c.Target().Lowest_Level_Dbm();
    } else if (IsWord(p, "MAXimum")) {
        dbm = c.Target().Highest_Level_Dbm();
    } else if (p.kind == Parameter::Kind::Number) {
        if (const int error = LevelNumber(c, p, dbm)) return error;
    } else {
        return kDataTypeError;
    }
    // A hair of tolerance: the range's ends are tenths held in double.
    if (!(dbm >= c.Target().Lowest_Level_Dbm() - 1e-9 && dbm <= c.Target().Highest_Level_Dbm() + 1e-9))
        return kDataOutOfRange;
    // Every form, MIN and MAX included, must pass that test before the caller uses dbm.
    return kNoError;
}

// A number as the shortest text that reads back as it, with '.' whatever the locale.
std::string NumberText(double value) {
    // 32 bytes hold the shortest form of any double.
    char text[32];
    // to_chars ignores the locale and picks the shorter of fixed and scientific: 0.25 gives
    // "0.25", 1e-6 gives "1e-06".
    const auto end = std::to_chars(text, text + sizeof text, value).ptr;
    return std::string(text, end);
}

// A level in dBm as answered in the unit of UNIT:POWer: dBm and dBuV with one decimal,
// volts with six significant digits.
std::string LevelText(const Context& c, double dbm) {
    const generator::LevelUnit unit = c.Target().Level_Unit();
    // Converted from dBm into the chosen unit; millivolt and microvolt are not dBm or dBuV, so
    // they take the six-digit path too.
    const double value = generator::Dbm_To(dbm, unit);
    if (unit == generator::LevelUnit::Dbm || unit == generator::LevelUnit::Dbuv) return FormatNumber(value, "0.0", '.');
    char text[32];
    // General format with six significant digits, as printf's %g does: 0.001234567 V gives
    // "0.00123457".
    const auto end = std::to_chars(text, text + sizeof text, value, std::chars_format::general, 6).ptr;
    return std::string(text, end);
}

int SetLevel(const Context& c, std::string&) {
    const Parameter* p = nullptr;
    if (const int error = OneParameter(c, p)) return error;
    double dbm = 0;
    if (const int error = LevelParameter(c, *p, dbm)) return error;
    // Stored as float after the range check in double.
    c.Target().Set_Level(static_cast<float>(dbm));
    ReportUnsent(c);
    return kNoError;
}

int QueryLevel(const Context& c, std::string& reply) {
    // All three values are answered in the unit of UNIT:POWer.
    return AnswerWithBounds(c, reply, LevelText(c, c.Target().Level_Dbm()), LevelText(c, c.Target().Lowest_Level_Dbm()),
                            LevelText(c, c.Target().Highest_Level_Dbm()));
}

int SetLevelUnit(const Context& c, std::string&) {
    const Parameter* p = nullptr;
    if (const int error = OneParameter(c, p)) return error;
    // A number is a type error; a word that is not one of the three units is an illegal value.
    if (p->kind != Parameter::Kind::Word) return kDataTypeError;
    if (IsWord(*p, "DBM")) {
        c.Target().Set_Level_Unit(generator::LevelUnit::Dbm);
    } else if (IsWord(*p, "DBUV")) {
        c.Target().Set_Level_Unit(generator::LevelUnit::Dbuv);
    } else if (IsWord(*p, "V")) {
        c.Target().Set_Level_Unit(generator::LevelUnit::Volt);
    } else {
        return kIllegalParameterValue;
    }
    return kNoError;
}

int QueryLevelUnit(const Context& c, std::string& reply) {
    if (const int error = NoParameters(c)) return error;
    // Millivolt and microvolt both answer V, the one voltage word this command offers.
    switch (c.Target().Level_Unit()) {
    case generator::LevelUnit::Dbuv: reply = "DBUV"; break;
    case generator::LevelUnit::Volt:
    case generator::LevelUnit::Millivolt:
    case generator::LevelUnit::Microvolt: reply.assign(1, 'V'); break;
    default: reply = "DBM"; break;
    }
    return kNoError;
}

// ---- Status and errors ----

std::string Flag(bool value) {
    return std::string(1, value ? '1' : '0');
}

int QueryInstrument(const Context& c, std::string& reply) {
    if (const int error = NoParameters(c)) return error;
    // When the query fails, the zeroed flags are answered and the error is queued.
    InstrumentStatus s;
    (void)StatusForQuery(c, s);
    // Three flags in order: PLL 0 locked, PLL 1 locked, leveled; for example "1,1,0".
    reply = std::string(Flag(s.pll0Locked)) + "," + Flag(s.pll1Locked) + "," + Flag(s.leveled);
    return kNoError;
}

int QueryLock(const Context& c, std::string& reply) {
    if (const int error = NoParameters(c)) return error;
    InstrumentStatus s;
    (void)StatusForQuery(c, s);
    reply = std::string(Flag(s.pll0Locked)) + "," + Flag(s.pll1Locked);
    return kNoError;
}

int QueryLeveled(const Context& c, std::string& reply) {
    if (const int error = NoParameters(c)) return error;
    InstrumentStatus s;
    (void)StatusForQuery(c, s);
    reply = Flag(s.leveled);
    return kNoError;
}

int QueryError(const Context& c, std::string& reply) {
    if (const int error = NoParameters(c)) return error;
    // On an empty queue Pop answers the no-error entry, so this query always has a reply.
    reply = c.errors.Pop();
    return kNoError;
}

// ---- The generator: sweeps, list, offsets, presets ----

using generator::SweepSettings;

// The generator's core, or the error of a command that does not exist without it.
int Core(const Context& c, Generator*& generator) {
    // Without the core, commands of the generator are undefined headers rather than errors of
    // their values.
    generator = c.commands.Generator_Core();
    return generator ? kNoError : kUndefinedHeader;
}

// A refusal of the core: the error, with the core's reason after its standard text.
int Refused(const Context& c, int code, const std::optional<std::string>& reason) {
    // No reason means the core accepted the change: success, and detail stays empty.
    if (!reason) return kNoError;
    // The reason is added after the error's standard text when Run_Next_Command queues the error.
    c.detail = *reason;
    return code;
}

// A number without a unit (or one of `units`, scaled by its power of ten), finite.
int PlainNumber(const Parameter& p, double& value) {
    if (p.kind != Parameter::Kind::Number) return kDataTypeError;
    if (!p.unit.empty()) return kInvalidSuffix;
    value = Number_Value(p);
    // Infinity and NaN are refused as out of range.
    return std::isfinite(value) ? kNoError : kDataOutOfRange;
}

// Seconds, also with the suffix S, MS or US.
int Seconds(const Parameter& p, double& seconds) {
    if (p.kind != Parameter::Kind::Number) return kDataTypeError;
    int exponent = 0;
    if (p.unit.empty() || UnitIs(p, "S")) {
        exponent = 0;
    } else if (UnitIs(p, "MS")) {
        exponent = -3;
    } else if (UnitIs(p, "US")) {
        exponent = -6;
    } else {
        return kInvalidSuffix;
    }
    // The value is scaled by its suffix: 500 MS gives 0.5 s.
    seconds = Number_Value(p, exponent);
    // Negative times, and times over kMaxDwell_s, are refused.
    return seconds >= 0 && seconds <= generator::kMaxDwell_s ? kNoError : kDataOutOfRange;
}

// One of the words of a choice, by its index in `forms`.
int Choice(const Context& c, std::initializer_list<std::string_view> forms, int& chosen) {
    const Parameter* p = nullptr;
    if (const int error = OneParameter(c, p)) return error;
    if (p->kind != Parameter::Kind::Word) return kDataTypeError;
    // The index into `forms` is the meaning; each caller maps 0 to its first word.
    int i = 0;
    for (std::string_view form : forms) {
        if (IsWord(*p, form)) {
            chosen = i;
            return kNoError;
        }
        ++i;
    }
    return kIllegalParameterValue;
}

// Changes the sweep settings with `change`, unless it fails.
template <class Change>
int ChangeSweep(const Context& c, Change&& change) {
    Generator* g = nullptr;
    if (const int error = Core(c, g)) return error;
    // Works on a copy, so a handler error leaves the generator's settings untouched; only a
    // complete change reaches Set_Sweep.
    SweepSettings sweep = g->Settings().sweep;
    if (const int error = change(sweep)) return error;
    g->Set_Sweep(sweep);
    return kNoError;
}

template <class Answer>
int AnswerSweep(const Context& c, std::string& reply, Answer&& answer) {
    Generator* g = nullptr;
    // The core is checked before the parameters: without the core, even a malformed query is an
    // undefined header.
    if (const int error = Core(c, g)) return error;
    if (const int error = NoParameters(c)) return error;
    reply = answer(g->Settings().sweep);
    return kNoError;
}

// A frequency of the sweep at the device: MIN, MAX or a number within the range.
int SweepFrequency(const Context& c, std::int64_t& hz) {
    const Parameter* p = nullptr;
    if (const int error = OneParameter(c, p)) return error;
    double value = 0;
    if (IsWord(*p, "MINimum")) {
        value = c.Target().Lowest_Frequency_Hz();
    } else if (IsWord(*p, "MAXimum")) {
        value = c.Target().Highest_Frequency_Hz();
    } else if (p->kind == Parameter::Kind::Number) {
        if (const int error = Hertz(*p, value)) return error;
    } else {
        return kDataTypeError;
    }
    if (!InFrequencyRange(c, value)) return kDataOutOfRange;
    hz = static_cast<std::int64_t>(value);
    return kNoError;
}

enum class End { Start, Stop, Center, Span };

template <End E>
int SetSweepFrequency(const Context& c, std::string&) {
    return ChangeSweep(c, [&c](SweepSettings& s) -> int {
        if (E == End::Span) {
            const Parameter* p = nullptr;
            if (const int error = OneParameter(c, p)) return error;
            double span = 0;
            // The widest span is the whole frequency range; MIN gives a span of 0, a sweep held at
            // one frequency.
            const double widest = c.Target().Highest_Frequency_Hz() - c.Target().Lowest_Frequency_Hz();
            if (IsWord(*p, "MINimum")) {
                span = 0;
            } else if (IsWord(*p, "MAXimum")) {
                span = widest;
            } else if (p->kind == Parameter::Kind::Number) {
                if (const int error = Hertz(*p, span)) return error;
            } else {
                return kDataTypeError;
            }
            if (!(span >= 0 && span <= widest)) return kDataOutOfRange;
            // A new span is laid around the current center.
            generator::Set_Center_Span(s, generator::Center_Hz(s), static_cast<std::int64_t>(span));
            return kNoError;
        }
        std::int64_t hz = 0;
        if (const int error = SweepFrequency(c, hz)) return error;
        if (E == End::Start) s.start_hz = hz;
        if (E == End::Stop) s.stop_hz = hz;
        // A new center keeps the current span; start and stop are set on their own.
        if (E == End::Center) generator::Set_Center_Span(s, hz, generator::Span_Hz(s));
        return kNoError;
    });
}

template <End E>
int QuerySweepFrequency(const Context& c, std::string& reply) {
    return AnswerSweep(c, reply, [](const SweepSettings& s) {
        return PlainText(E == End::Start    ? s.start_hz
                         : E == End::Stop   ? s.stop_hz
                         : E == End::Center ? generator::Center_Hz(s)
                                            : generator::Span_Hz(s));
    });
}

template <bool Start>
int SetSweepLevel(const Context& c, std::string&) {
    return ChangeSweep(c, [&c](SweepSettings& s) -> int {
        const Parameter* p = nullptr;
        if (const int error = OneParameter(c, p)) return error;
        double dbm = 0;
        // Checked against the device range first; then stored in tenths of a dB, or 0 when
        // Tenths_From_Db gives none.
        if (const int error = LevelParameter(c, *p, dbm)) return error;
        (Start ? s.level_start_tenths : s.level_stop_tenths) = generator::Tenths_From_Db(dbm).value_or(0);
        return kNoError;
    });
}

template <bool Start>
int QuerySweepLevel(const Context& c, std::string& reply) {
    return AnswerSweep(c, reply, [&c](const SweepSettings& s) {
        return LevelText(c, generator::Db_From_Tenths(Start ? s.level_start_tenths : s.level_stop_tenths));
    });
}

int SetPoints(const Context& c, std::string&) {
    return ChangeSweep(c, [&c](SweepSettings& s) -> int {
        const Parameter* p = nullptr;
        if (const int error = OneParameter(c, p)) return error;
        double points = 0;
        if (IsWord(*p, "MINimum")) {
            // MIN is 2 points, the fewest a sweep can have.
            points = 2;
        } else if (IsWord(*p, "MAXimum")) {
            points = generator::kMaxPoints;
        } else if (const int error = PlainNumber(*p, points)) {
            return error;
        }
        // nearbyint sends halves to even: 2.5 points gives 2 and 3.5 gives 4.
        points = std::nearbyint(points);
        if (!(points >= 2 && points <= generator::kMaxPoints)) return kDataOutOfRange;
        s.points = static_cast<int>(points);
        // Setting a number of points leaves step mode, so the next sweep uses this count.
        s.by_step = false;
        return kNoError;
    });
}

// By step, the number of points follows from the span and the step.
int QueryPoints(const Context& c, std::string& reply) {
    Generator* g = nullptr;
    if (const int error = Core(c, g)) return error;
    if (const int error = NoParameters(c)) return error;
    int points = g->Settings().sweep.points;
    // By step, the count comes from a plan of the current settings; when no plan can be made, the
    // stored count is answered.
    if (g->Settings().sweep.by_step) {
        std::string why;
        if (const auto plan = generator::SweepPlan::Make(g->Settings().sweep, g->Settings().offsets, why))
            points = plan->Points();
    }
    reply = PlainText(points);
    return kNoError;
}

int SetDwell(const Context& c, std::string&) {
    return ChangeSweep(c, [&c](SweepSettings& s) -> int {
        const Parameter* p = nullptr;
        if (const int error = OneParameter(c, p)) return error;
        double seconds = 0;
        if (IsWord(*p, "MINimum")) {
            seconds = 0;
        } else if (IsWord(*p, "MAXimum")) {
            seconds = generator::kMaxDwell_s;
        } else if (const int error = Seconds(*p, seconds)) {
            return error;
        }
        // Seconds has already checked the range, and MIN and MAX are its ends.
        s.dwell_s = seconds;
        return kNoError;
    });
}

int QueryDwell(const Context& c, std::string& reply) {
    return AnswerSweep(c, reply, [](const SweepSettings& s) { return NumberText(s.dwell_s); });
}

int SetSpacing(const Context& c, std::string&) {
    return ChangeSweep(c, [&c](SweepSettings& s) -> int {
        int chosen = 0;
        if (const int error = Choice(c, {"LINear", "LOGarithmic"}, chosen)) return error;
        s.spacing = chosen == 0 ? generator::Spacing::Linear : generator::Spacing::Logarithmic;
        return kNoError;
    });
}

int QuerySpacing(const Context& c, std::string& reply) {
    return AnswerSweep(c, reply,
                       [](const SweepSettings& s) { return std::string(s.spacing == generator::Spacing::Linear ? "LIN" : "LOG"); });
}

int SetDirection(const Context& c, std::string&) {
    return ChangeSweep(c, [&c](SweepSettings& s) -> int {
        int chosen = 0;
        if (const int error = Choice(c, {"UP", "DOWN"}, chosen)) return error;
        s.direction = chosen == 0 ? generator::Direction::Up : generator::Direction::Down;
        return kNoError;
    });
}

int QueryDirection(const Context& c, std::string& reply) {
    return AnswerSweep(c, reply,
                       [](const SweepSettings& s) { return std::string(s.direction == generator::Direction::Up ? "UP" : "DOWN"); });
}

int SetShape(const Context& c, std::string&) {
    return ChangeSweep(c, [&c](SweepSettings& s) -> int {
        int chosen = 0;
        if (const int error = Choice(c, {"SAWTooth", "TRIangle"}, chosen)) return error;
        s.shape = chosen == 0 ? generator::Shape::Sawtooth : generator::Shape::Triangle;
        return kNoError;
    });
}

int QueryShape(const Context& c, std::string& reply) {
    return AnswerSweep(c, reply,
                       [](const SweepSettings& s) { return std::string(s.shape == generator::Shape::Sawtooth ? "SAWT" : "TRI"); });
}

// A step sets the points by step: in hertz (linear spacing) or in percent (logarithmic).
int SetLinearStep(const Context& c, std::string&) {
    return ChangeSweep(c, [&c](SweepSettings& s) -> int {
        const Parameter* p = nullptr;
        if (const int error = OneParameter(c, p)) return error;
        if (p->kind != Parameter::Kind::Number) return kDataTypeError;
        double hz = 0;
        if (const int error = Hertz(*p, hz)) return error;
        // The step runs from 1 Hz up to the width of the frequency range.
        if (!(hz >= 1 && hz <= c.Target().Highest_Frequency_Hz() - c.Target().Lowest_Frequency_Hz())) return kDataOutOfRange;
        s.step_hz = static_cast<std::int64_t>(hz);
        s.by_step = true;
        return kNoError;
    });
}

int QueryLinearStep(const Context& c, std::string& reply) {
    return AnswerSweep(c, reply, [](const SweepSettings& s) { return PlainText(s.step_hz); });
}

int SetLogStep(const Context& c, std::string&) {
    return ChangeSweep(c, [&c](SweepSettings& s) -> int {
        const Parameter* p = nullptr;
        if (const int error = OneParameter(c, p)) return error;
        if (p->kind != Parameter::Kind::Number) return kDataTypeError;
        if (!p->unit.empty() && !UnitIs(*p, "PCT")) return kInvalidSuffix;
        // A percent, bare or with PCT. 0 is refused and 1000 is allowed.
        const double percent = Number_Value(*p);
        if (!(percent > 0 && percent <= 1000)) return kDataOutOfRange;
        s.step_percent = percent;
        s.by_step = true;
        return kNoError;
    });
}

int QueryLogStep(const Context& c, std::string& reply) {
    return AnswerSweep(c, reply, [](const SweepSettings& s) { return NumberText(s.step_percent); });
}

// ---- Modes ----

template <bool Frequency>
int SetMode(const Context& c, std::string&) {
    Generator* g = nullptr;
    if (const int error = Core(c, g)) return error;
    int chosen = 0;
    // For the frequency, CW and FIXed both mean fixed: indices 0, 1, 2, 3 become 0, 0, 1, 2. Both
    // modes then hand 0, 1 or 2 for fixed, sweep and list to the Mode cast. The result is stored
    // in the shared commands object.
    if (Frequency) {
        if (const int error = Choice(c, {"CW", "FIXed", "SWEep", "LIST"}, chosen)) return error;
        chosen = chosen <= 1 ? 0 : chosen - 1;
    } else if (const int error = Choice(c, {"FIXed", "SWEep", "LIST"}, chosen)) {
        return error;
    }
    (Frequency ? c.commands.frequencyMode : c.commands.levelMode) = static_cast<ScpiCommands::Mode>(chosen);
    return kNoError;
}

template <bool Frequency>
int QueryMode(const Context& c, std::string& reply) {
    Generator* g = nullptr;
    if (const int error = Core(c, g)) return error;
    if (const int error = NoParameters(c)) return error;
    const ScpiCommands::Mode mode = Frequency ? c.commands.frequencyMode : c.commands.levelMode;
    // A fixed frequency answers CW and a fixed level answers FIX, the words each command takes.
    reply = mode == ScpiCommands::Mode::Sweep ? "SWE" : mode == ScpiCommands::Mode::List ? "LIST" : Frequency ? "CW" : "FIX";
    return kNoError;
}

// ---- The list ----

enum class Column { Frequency, Level, Dwell };

template <Column Col>
int SetListColumn(const Context& c, std::string&) {
    Generator* g = nullptr;
    if (const int error = Core(c, g)) return error;
    const std::vector<Parameter>& values = c.Parameters();
    if (values.empty()) return kMissingParameter;
    // More values than the list may hold are refused before any is parsed.
    if (values.size() > static_cast<std::size_t>(generator::kMaxListRows)) return kDataOutOfRange;
    std::vector<double> column;
    column.reserve(values.size());
    for (const Parameter& p : values) {
        double value = 0;
        if (p.kind != Parameter::Kind::Number) return kDataTypeError;
        if (Col == Column::Frequency) {
            if (const int error = Hertz(p, value)) return error;
            // Here only finite and within 1e15 Hz, so that the cast below fits an int64; Set_List
            // judges the range.
            if (!std::isfinite(value) || std::fabs(value) > 1e15) return kDataOutOfRange;
        } else if (Col == Column::Level) {
            if (const int error = LevelNumber(c, p, value)) return error;
        } else if (const int error = Seconds(p, value)) {
            return error;
        }
        column.push_back(value);
    }
    // A column as long as the list replaces its values; one value goes to every row; a
    // column of another length makes the list that long, new rows copying the last one
    // (or the values now set).
    std::vector<generator::ListRow> rows = g->Settings().list;
    // With 3 rows, one value goes into all 3; five values grow the list to 5, copying row 3, and
    // then set all five; two values cut it to 2. An empty list with one value gets one new row.
    if (column.size() != 1 || rows.empty()) {
        // The row that new rows copy when the list is empty: the current frequency and level and
        // the sweep's dwell.
        generator::ListRow last{c.Target().Frequency_Hz(), generator::Tenths_From_Db(c.Target().Level_Dbm()).value_or(0),
                                g->Settings().sweep.dwell_s};
        if (!rows.empty()) last = rows.back();
        rows.resize(column.size(), last);
    }
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const double value = column.size() == 1 ? column.front() : column[i];
        if (Col == Column::Frequency) rows[i].frequency_hz = static_cast<std::int64_t>(value);
        if (Col == Column::Level) rows[i].level_tenths = generator::Tenths_From_Db(value).value_or(0);
        if (Col == Column::Dwell) rows[i].dwell_s = value;
    }
    // Set_List may refuse the whole list; its reason follows the error's text.
    if (const auto why = g->Set_List(std::move(rows))) return Refused(c, kDataOutOfRange, why);
    return kNoError;
}

template <Column Col>
int QueryListColumn(const Context& c, std::string& reply) {
    Generator* g = nullptr;
    if (const int error = Core(c, g)) return error;
    if (const int error = NoParameters(c)) return error;
    for (const generator::ListRow& row : g->Settings().list) {
        // Commas go only between values; an empty list answers an empty reply.
        if (!reply.empty()) reply += ',';
        if (Col == Column::Frequency) reply += PlainText(row.frequency_hz);
        if (Col == Column::Level) reply += LevelText(c, generator::Db_From_Tenths(row.level_tenths));
        if (Col == Column::Dwell) reply += NumberText(row.dwell_s);
    }
    return kNoError;
}

int QueryListPoints(const Context& c, std::string& reply) {
    Generator* g = nullptr;
    if (const int error = Core(c, g)) return error;
    if (const int error = NoParameters(c)) return error;
    // The three :POINts queries answer the same count, since the columns share their rows.
    reply = PlainText(static_cast<long long>(g->Settings().list.size()));
    return kNoError;
}

// ---- Running ----

// The sweep that the modes choose: the list when either mode is LIST, else a step sweep
// of what is in SWEep mode. Nothing to sweep, or a sweep that cannot run, is refused.
int StartSweep(const Context& c, Generator& g) {
    using Mode = ScpiCommands::Mode;
    const Mode f = c.commands.frequencyMode, l = c.commands.levelMode;
    std::optional<std::string> why;
    // LIST in either mode wins over SWEep in the other.
    if (f == Mode::List || l == Mode::List) {
        why = g.Start_List();
    } else if (f == Mode::Sweep || l == Mode::Sweep) {
        SweepSettings sweep = g.Settings().sweep;
        // Which quantities sweep follows the modes; the settings are written only when these flags
        // change.
        sweep.sweep_frequency = f == Mode::Sweep;
        sweep.sweep_level = l == Mode::Sweep;
        if (!(sweep == g.Settings().sweep)) g.Set_Sweep(sweep);
        why = g.Start_Sweep();
    } else {
        why = "FREQ:MODE and POW:MODE are both fixed";
    }
    // Refused returns no error when the core gave no reason.
    return Refused(c, kSettingsConflict, why);
}

int Initiate(const Context& c, std::string&) {
    Generator* g = nullptr;
    if (const int error = Core(c, g)) return error;
    if (const int error = NoParameters(c)) return error;
    // INIT while any sweep runs is reported as ignored; nothing is restarted.
    if (g->Sweeps().Running()) return kInitIgnored;
    return StartSweep(c, *g);
}

// ON repeats the sweep without end, starting it at once; OFF ends a repeating one.
int SetContinuous(const Context& c, std::string&) {
    Generator* g = nullptr;
    if (const int error = Core(c, g)) return error;
    bool on = false;
    if (const int error = BooleanParameter(c, on)) return error;
    SweepSettings sweep = g->Settings().sweep;
    sweep.continuous = on;
    // Continuous is stored first, so that the start below uses it.
    g->Set_Sweep(sweep);
    // OFF stops only a repeating sweep; a single sweep that is running finishes.
    if (!on && g->Sweeps().Running() && g->Sweeps().Continuous()) g->Sweeps().Stop();
    // ON starts a sweep only when none runs. A refused start is reported, yet continuous stays
    // stored.
    if (on && !g->Sweeps().Running()) return StartSweep(c, *g);
    return kNoError;
}

int QueryContinuous(const Context& c, std::string& reply) {
    return AnswerSweep(c, reply, [](const SweepSettings& s) { return std::string(1, s.continuous ? '1' : '0'); });
}

int Abort(const Context& c, std::string&) {
    Generator* g = nullptr;
    if (const int error = Core(c, g)) return error;
    if (const int error = NoParameters(c)) return error;
    // Stop is called whether or not a sweep runs.
    g->Sweeps().Stop();
    return kNoError;
}

template <bool Point>
int SetTriggerSource(const Context& c, std::string&) {
    Generator* g = nullptr;
    if (const int error = Core(c, g)) return error;
    int chosen = 0;
    if (const int error = Choice(c, {"IMMediate", "BUS"}, chosen)) return error;
    const auto source = chosen == 0 ? SweepRunner::TriggerSource::Immediate : SweepRunner::TriggerSource::Bus;
    // The point trigger belongs to LIST:TRIGger:SOURce, the sweep trigger to TRIGger:SOURce.
    if (Point)
        g->Sweeps().Set_Point_Trigger(source);
    else
        g->Sweeps().Set_Sweep_Trigger(source);
    return kNoError;
}

template <bool Point>
int QueryTriggerSource(const Context& c, std::string& reply) {
    Generator* g = nullptr;
    if (const int error = Core(c, g)) return error;
    if (const int error = NoParameters(c)) return error;
    const auto source = Point ? g->Sweeps().Point_Trigger() : g->Sweeps().Sweep_Trigger();
    reply = source == SweepRunner::TriggerSource::Bus ? "BUS" : "IMM";
    return kNoError;
}

// *TRG and TRIGger: the bus trigger a sweep may wait for; nothing without one waiting.
int Trigger(const Context& c, std::string&) {
    if (const int error = NoParameters(c)) return error;
    // Without the core this does nothing and is still no error, unlike the other generator
    // commands.
    if (Generator* g = c.commands.Generator_Core()) g->Sweeps().Trigger();
    return kNoError;
}

int SetLockCheck(const Context& c, std::string&) {
    Generator* g = nullptr;
    if (const int error = Core(c, g)) return error;
    bool on = false;
    if (const int error = BooleanParameter(c, on)) return error;
    g->Set_Lock_Check(on);
    return kNoError;
}

int QueryLockCheck(const Context& c, std::string& reply) {
    Generator* g = nullptr;
    if (const int error = Core(c, g)) return error;
    if (const int error = NoParameters(c)) return error;
    reply.assign(1, g->Settings().lock_check ? '1' : '0');
    return kNoError;
}

int QueryLockFailures(const Context& c, std::string& reply) {
    Generator* g = nullptr;
    if (const int error = Core(c, g)) return error;
    if (const int error = NoParameters(c)) return error;
    for (const std::int64_t hz : g->Sweeps().Lock_Failures()) {
        if (!reply.empty()) reply += ',';
        reply += PlainText(hz);
    }
    // NONE when the sweep has recorded no lock failure.
    if (reply.empty()) reply = "NONE";
    return kNoError;
}

// ---- Offsets and the limit ----

template <class Change>
int ChangeOffsets(const Context& c, Change&& change) {
    Generator* g = nullptr;
    if (const int error = Core(c, g)) return error;
    const Parameter* p = nullptr;
    if (const int error = OneParameter(c, p)) return error;
    // Works on a copy; a parse error or a refusal from Set_Offsets leaves the offsets as they
    // were.
    generator::Offsets offsets = g->Settings().offsets;
    if (const int error = change(*p, offsets)) return error;
    if (const auto why = g->Set_Offsets(offsets)) return Refused(c, kDataOutOfRange, why);
    return kNoError;
}

template <class Answer>
int AnswerOffsets(const Context& c, std::string& reply, Answer&& answer) {
    Generator* g = nullptr;
    if (const int error = Core(c, g)) return error;
    if (const int error = NoParameters(c)) return error;
    reply = answer(g->Settings().offsets);
    return kNoError;
}

int SetLevelOffset(const Context& c, std::string&) {
    return ChangeOffsets(c, [](const Parameter& p, generator::Offsets& o) -> int {
        if (p.kind != Parameter::Kind::Number) return kDataTypeError;
        if (!p.unit.empty() && !UnitIs(p, "DB")) return kInvalidSuffix;
        const std::optional<int> tenths = generator::Tenths_From_Db(Number_Value(p));
        // A value with no tenths, or one beyond the limit in either sign, is out of range.
        if (!tenths || std::abs(*tenths) > generator::Offsets::kMaxLevelOffset_tenths) return kDataOutOfRange;
        o.level_offset_tenths = *tenths;
        return kNoError;
    });
}

int QueryLevelOffset(const Context& c, std::string& reply) {
    return AnswerOffsets(c, reply, [](const generator::Offsets& o) {
        return FormatNumber(generator::Db_From_Tenths(o.level_offset_tenths), "0.0", '.');
    });
}

int SetFrequencyOffset(const Context& c, std::string&) {
    return ChangeOffsets(c, [](const Parameter& p, generator::Offsets& o) -> int {
        if (p.kind != Parameter::Kind::Number) return kDataTypeError;
        double hz = 0;
        if (const int error = Hertz(p, hz)) return error;
        const auto most = static_cast<double>(generator::Offsets::kMaxFrequencyOffset_hz);
        // Checked in double before the cast, so the int64 cannot overflow.
        if (!(hz >= -most && hz <= most)) return kDataOutOfRange;
        o.frequency_offset_hz = static_cast<std::int64_t>(hz);
        return kNoError;
    });
}

int QueryFrequencyOffset(const Context& c, std::string& reply) {
    return AnswerOffsets(c, reply, [](const generator::Offsets& o) { return PlainText(o.frequency_offset_hz); });
}

int SetMultiplier(const Context& c, std::string&) {
    return ChangeOffsets(c, [](const Parameter& p, generator::Offsets& o) -> int {
        double factor = 0;
        if (const int error = PlainNumber(p, factor)) return error;
        if (!(factor >= generator::Offsets::kMinMultiplier && factor <= generator::Offsets::kMaxMultiplier))
            return kDataOutOfRange;
        o.frequency_multiplier = factor;
        return kNoError;
    });
}

int QueryMultiplier(const Context& c, std::string& reply) {
    return AnswerOffsets(c, reply, [](const generator::Offsets& o) { return NumberText(o.frequency_multiplier); });
}

// MAX takes the limit away; a number in the unit of UNIT:POWer sets it at the device.
int SetLimit(const Context& c, std::string&) {
    return ChangeOffsets(c, [&c](const Parameter& p, generator::Offsets& o) -> int {
        if (IsWord(p, "MAXimum")) {
            // An empty limit means none.
            o.level_limit_tenths.reset();
            return kNoError;
        }
        if (p.kind != Parameter::Kind::Number) return kDataTypeError;
        double dbm = 0;
        if (const int error = LevelNumber(c, p, dbm)) return error;
        // The number is read in the unit of UNIT:POWer and stored in tenths of a dB; Set_Offsets
        // may still refuse it.
        o.level_limit_tenths = generator::Tenths_From_Db(dbm);
        if (!o.level_limit_tenths) return kDataOutOfRange;
        return kNoError;
    });
}

// Without a limit, the highest level the instrument can produce at the device.
int QueryLimit(const Context& c, std::string& reply) {
    return AnswerOffsets(c, reply, [&c](const generator::Offsets& o) {
        return o.level_limit_tenths ? LevelText(c, generator::Db_From_Tenths(*o.level_limit_tenths))
                                    : LevelText(c, c.Target().Highest_Level_Dbm());
    });
}

// ---- Presets ----

int PresetSlot(const Context& c, int& slot) {
    const Parameter* p = nullptr;
    if (const int error = OneParameter(c, p)) return error;
    double value = 0;
    if (const int error = PlainNumber(*p, value)) return error;
    value = std::nearbyint(value);
    // Rounded first, so 2.5 becomes slot 2. The slots run from 0 to kRemotePresetSlots - 1.
    if (!(value >= 0 && value < generator::kRemotePresetSlots)) return kDataOutOfRange;
    slot = static_cast<int>(value);
    return kNoError;
}

// A slot keeps its name; an empty one is named after its number.
int SavePreset(const Context& c, std::string&) {
    Generator* g = nullptr;
    if (const int error = Core(c, g)) return error;
    int slot = 0;
    if (const int error = PresetSlot(c, slot)) return error;
    const generator::Preset* old = g->Settings().presets.Slot(slot);
    // An empty slot 3 is saved as "Preset 3".
    const std::string name = old ? old->name : "Preset " + PlainText(slot);
    return Refused(c, kDataOutOfRange, g->Save_Preset(slot, name));
}

int RecallPreset(const Context& c, std::string&) {
    Generator* g = nullptr;
    if (const int error = Core(c, g)) return error;
    int slot = 0;
    if (const int error = PresetSlot(c, slot)) return error;
    // A refused recall is a settings conflict with the core's reason; a recall that worked may
    // still not have reached an unplugged instrument.
    if (const auto why = g->Recall_Preset(slot)) return Refused(c, kSettingsConflict, why);
    ReportUnsent(c);
    return kNoError;
}

constexpr auto kQues = Register::Questionable;
constexpr auto kOper = Register::Operation;

// Find returns the first entry that matches, so where two headers could match the same mnemonics,
// the earlier one wins. A null handler makes that form an undefined header.
const Entry kTable[] = {
    {"*IDN", nullptr, Identify},
    {"*RST", Reset, nullptr},
    {"*CLS", ClearStatus, nullptr},
    {"*OPC", SetOperationComplete, OperationComplete},
    {"*WAI", Wait, nullptr},
    {"*ESE", SetEventStatusEnable, QueryEventStatusEnable},
    {"*ESR", nullptr, QueryEventStatus},
    {"*SRE", SetServiceRequestEnable, QueryServiceRequestEnable},
    {"*STB", nullptr, QueryStatusByte},
    {"*TST", nullptr, SelfTest},
    {"*OPT", nullptr, Options},
    {"*TRG", Trigger, nullptr},
    {"*SAV", SavePreset, nullptr},
    {"*RCL", RecallPreset, nullptr},
    {"[SOURce]:FREQuency:[CW]", SetFrequency, QueryFrequency},
    {"[SOURce]:FREQuency:STEP:[INCRement]", SetStep, QueryStep},
    {"[SOURce]:FREQuency:SPUR:[STATe]", SetSpur, QuerySpur},
    {"[SOURce]:FREQuency:MODE", SetMode<true>, QueryMode<true>},
    {"[SOURce]:FREQuency:STARt", SetSweepFrequency<End::Start>, QuerySweepFrequency<End::Start>},
    {"[SOURce]:FREQuency:STOP", SetSweepFrequency<End::Stop>, QuerySweepFrequency<End::Stop>},
    {"[SOURce]:FREQuency:CENTer", SetSweepFrequency<End::Center>, QuerySweepFrequency<End::Center>},
    {"[SOURce]:FREQuency:SPAN", SetSweepFrequency<End::Span>, QuerySweepFrequency<End::Span>},
    {"[SOURce]:FREQuency:OFFSet", SetFrequencyOffset, QueryFrequencyOffset},
    {"[SOURce]:FREQuency:MULTiplier", SetMultiplier, QueryMultiplier},
    {"[SOURce]:POWer:MODE", SetMode<false>, QueryMode<false>},
    {"[SOURce]:POWer:STARt", SetSweepLevel<true>, QuerySweepLevel<true>},
    {"[SOURce]:POWer:STOP", SetSweepLevel<false>, QuerySweepLevel<false>},
    {"[SOURce]:POWer:OFFSet", SetLevelOffset, QueryLevelOffset},
    {"[SOURce]:POWer:LIMit:[AMPLitude]", SetLimit, QueryLimit},
    {"[SOURce]:SWEep:POINts", SetPoints, QueryPoints},
    {"[SOURce]:SWEep:DWELl", SetDwell, QueryDwell},
    {"[SOURce]:SWEep:SPACing", SetSpacing, QuerySpacing},
    {"[SOURce]:SWEep:DIRection", SetDirection, QueryDirection},
    {"[SOURce]:SWEep:SHAPe", SetShape, QueryShape},
    {"[SOURce]:SWEep:STEP:[LINear]", SetLinearStep, QueryLinearStep},
    {"[SOURce]:SWEep:STEP:LOGarithmic", SetLogStep, QueryLogStep},
    {"[SOURce]:SWEep:LOCK:[STATe]", SetLockCheck, QueryLockCheck},
    {"[SOURce]:SWEep:LOCK:FAILures", nullptr, QueryLockFailures},
    {"[SOURce]:LIST:FREQuency", SetListColumn<Column::Frequency>, QueryListColumn<Column::Frequency>},
    {"[SOURce]:LIST:POWer", SetListColumn<Column::Level>, QueryListColumn<Column::Level>},
    {"[SOURce]:LIST:DWELl", SetListColumn<Column::Dwell>, QueryListColumn<Column::Dwell>},
    {"[SOURce]:LIST:FREQuency:POINts", nullptr, QueryListPoints},
    {"[SOURce]:LIST:POWer:POINts", nullptr, QueryListPoints},
    {"[SOURce]:LIST:DWELl:POINts", nullptr, QueryListPoints},
    {"[SOURce]:LIST:TRIGger:SOURce", SetTriggerSource<true>, QueryTriggerSource<true>},
    {"INITiate:[IMMediate]", Initiate, nullptr},
    {"INITiate:CONTinuous", SetContinuous, QueryContinuous},
    {"ABORt", Abort, nullptr},
    {"TRIGger:[SEQuence]:SOURce", SetTriggerSource<false>, QueryTriggerSource<false>},
    {"TRIGger:[SEQuence]:[IMMediate]", Trigger, nullptr},
    {"UNIT:POWer", SetLevelUnit, QueryLevelUnit},
    {"OUTPut:[STATe]", SetOutput, QueryOutput},
    {"[SOURce]:POWer:[LEVel]:[IMMediate]:[AMPLitude]", SetLevel, QueryLevel},
    {"STATus:INSTrument", nullptr, QueryInstrument},
    {"STATus:LOCK", nullptr, QueryLock},
    {"STATus:LEVel", nullptr, QueryLeveled},
    {"SYSTem:ERRor:[NEXT]", nullptr, QueryError},
    {"STATus:QUEStionable:CONDition", nullptr, QueryCondition<kQues>},
    {"STATus:QUEStionable:[EVENt]", nullptr, QueryEvent<kQues>},
    {"STATus:QUEStionable:ENABle", SetRegisterField<kQues, &StatusRegister::enable>,
     QueryRegisterField<kQues, &StatusRegister::enable>},
    {"STATus:QUEStionable:PTRansition", SetRegisterField<kQues, &StatusRegister::positive>,
     QueryRegisterField<kQues, &StatusRegister::positive>},
    {"STATus:QUEStionable:NTRansition", SetRegisterField<kQues, &StatusRegister::negative>,
     QueryRegisterField<kQues, &StatusRegister::negative>},
    {"STATus:OPERation:CONDition", nullptr, QueryCondition<kOper>},
    {"STATus:OPERation:[EVENt]", nullptr, QueryEvent<kOper>},
    {"STATus:OPERation:ENABle", SetRegisterField<kOper, &StatusRegister::enable>,
     QueryRegisterField<kOper, &StatusRegister::enable>},
    {"STATus:OPERation:PTRansition", SetRegisterField<kOper, &StatusRegister::positive>,
     QueryRegisterField<kOper, &StatusRegister::positive>},
    {"STATus:OPERation:NTRansition", SetRegisterField<kOper, &StatusRegister::negative>,
     QueryRegisterField<kOper, &StatusRegister::negative>},
    {"STATus:PRESet", PresetStatus, nullptr},
    {"SYSTem:VERSion", nullptr, QueryVersion},
    {"SYSTem:RWLock", RemoteWithLock, nullptr},
    {"SYSTem:LOCal", GoLocal, nullptr},
    {"SYSTem:REMote", GoRemote, nullptr},
};

// Whether typed mnemonics from `i` on match the header's nodes from `node` on, where
// `nodes` is the header cut at ':'.
bool Matches(const std::vector<std::string>& typed, std::size_t i, const std::vector<std::string_view>& nodes,
             std::size_t node) {
    // Every node has been used: a match only if every typed mnemonic has been used too.
    if (node == nodes.size()) return i == typed.size();
    std::string_view form = nodes[node];
    // A bracketed node is optional and is compared without its brackets.
    const bool optional = form.front() == '[';
    if (optional) form = form.substr(1, form.size() - 2);
    // Skipping the optional node is tried first, then using it. FREQ matches
    // "[SOURce]:FREQuency:[CW]" by skipping both SOURce and CW.
    if (optional && Matches(typed, i, nodes, node + 1)) return true;
    return i < typed.size() && Mnemonic_Matches(typed[i], form) && Matches(typed, i + 1, nodes, node + 1);
}

std::vector<std::string_view> Nodes(std::string_view header) {
    std::vector<std::string_view> nodes;
    for (std::size_t start = 0;;) {
        const std::size_t end = header.find(':', start);
        // With no colon left, `end` is npos; the length then exceeds what remains and substr takes
        // the rest. "A:B" gives "A" and "B".
        nodes.push_back(header.substr(start, end - start));
        if (end == std::string_view::npos) return nodes;
        start = end + 1;
    }
}

// A common header ('*') compares only the first typed mnemonic, past its '*', so `typed` must not
// be empty; other headers walk their nodes.
const Entry* Find(bool common, const std::vector<std::string>& typed) {
    for (const Entry& entry : kTable) {
        const bool entryCommon = entry.header[0] == '*';
        if (entryCommon != common) continue;
        if (common) {
            if (Mnemonic_Matches(typed.front(), entry.header + 1)) return &entry;
        } else if (Matches(typed, 0, Nodes(entry.header), 0)) {
            return &entry;
        }
    }
    return nullptr;
}

}  // namespace

bool ScpiCommands::Has_Command(std::string_view commonHeader) {
    // "*TRG" answers true, since it has a command form. "*IDN" answers false (query only), and so
    // do "*" and "TRG".
    if (commonHeader.size() < 2 || commonHeader.front() != '*') return false;
    const Entry* entry = Find(true, {std::string(commonHeader.substr(1))});
    return entry && entry->set;
}

// `held` is the session's own flag; lockoutHolders_ counts sessions across all of them.
void ScpiCommands::Hold_Lockout(bool& held, bool hold) {
    // A repeated request changes nothing, so the count stays one per holding session.
    if (held == hold) return;
    held = hold;
    lockoutHolders_ += hold ? 1 : -1;
    // The first hold locks the controls, the last release unlocks them.
    if (lockoutHolders_ == (hold ? 1 : 0)) target_.Set_Local_Lockout(hold);
}

void ErrorQueue::Push(int code, std::string detail) {
    // The text goes between double quotes.
    std::replace(detail.begin(), detail.end(), '"', '\'');
    // When the queue is full, its last entry becomes the overflow error. The new error is lost,
    // and the queue never grows past kCapacity.
    if (errors_.size() < kCapacity) {
        errors_.push_back({code, std::move(detail)});
    } else {
        errors_.back() = {kQueueOverflow, {}};
    }
    // The status is told of the code pushed and, when the queue overflowed, of the overflow as
    // well.
    if (status_) {
        status_->Error_Raised(code);
        if (errors_.back().code == kQueueOverflow) status_->Error_Raised(kQueueOverflow);
    }
}

std::string ErrorQueue::Pop() {
    // An empty queue answers the no-error code with its text.
    Error error{kNoError, {}};
    if (!errors_.empty()) {
        error = std::move(errors_.front());
        errors_.pop_front();
    }
    // Answers the code, then the standard text in double quotes with ";detail" before the closing
    // quote when there is a detail.
    return PlainText(error.code) + ",\"" + ErrorText(error.code) + (error.detail.empty() ? "" : ";" + error.detail) +
           "\"";
}

bool ScpiCommands::Instrument_Status(InstrumentStatus& status) {
    status = {};
    // A failure is answered again without a new exchange while the last status is still unanswered
    // and less than kFailedStatusKept_s has passed since it.
    if (statusFailedAt_ && !target_.Conditions().Last_Status_Answered() &&
        clock_.Now() - *statusFailedAt_ < kFailedStatusKept_s)
        return false;
    const InstrumentStatus fresh = target_.Query_Status();
    if (!target_.Conditions().Last_Status_Answered()) {
        // Each failed exchange restarts the hold-off.
        statusFailedAt_ = clock_.Now();
        return false;
    }
    statusFailedAt_.reset();
    status = fresh;
    return true;
}

std::string ScpiSession::Execute_Line(std::string_view line) {
    // When a command must wait, Run_Commands returns empty; Continue_Line later resumes the same
    // line.
    Begin_Line(line);
    return Run_Commands();
}

std::string ScpiSession::Continue_Line() {
    // next_ still points at the waiting command, so it runs again first.
    return Run_Commands();
}

void ScpiSession::When_Ready(std::function<void()> ready) {
    Generator* g = commands_.Generator_Core();
    // When not waiting, or without the core, `ready` runs at once; otherwise it runs when the
    // sweep ends.
    if (!waiting_ || !g) {
        ready();
        return;
    }
    g->Sweeps().When_Ended(std::move(ready));
}

std::string ScpiSession::Run_Commands() {
    while (Line_Has_Next()) {
        Run_Next_Command();
        // While waiting, the replies gathered so far stay held until the line ends.
        if (waiting_) return {};
    }
    return End_Line();
}

void ScpiSession::Begin_Line(std::string_view line) {
    // The line is copied so that the views made by Split_Commands stay valid.
    line_.assign(line);
    // Views into the text kept, which does not change until the next line.
    commands_of_line_ = Split_Commands(line_);
    next_ = 0;
    replies_.clear();
    anyReply_ = false;
    // Each line starts at the root for relative headers.
    path_.clear();
    waiting_ = false;
}

void ScpiSession::Run_Next_Command() {
    // Cleared first, so a resumed command that no longer has to wait carries on.
    waiting_ = false;
    if (!Line_Has_Next()) return;
    const std::string_view text = commands_of_line_[next_];
    // A blank command, such as the one between ";;", is skipped without an error.
    if (text.find_first_not_of(" \t") == std::string_view::npos) {
        ++next_;
        return;
    }
    // A command that fails ends the line: the rest of it is skipped.
    const auto fail = [this](int error, std::string detail = {}) {
        errors_.Push(error, std::move(detail));
        // Moving next_ past the end makes Line_Has_Next false, so the rest of the line is skipped.
        next_ = commands_of_line_.size();
    };
    Command command;
    if (const int error = Parse_Command(text, command)) return fail(error);
    const Entry* entry = nullptr;
    // A copy, because it may be replaced by the form extended with the path and then loses its
    // last node for the next path.
    std::vector<std::string> header = command.mnemonics;
    if (command.common) {
        entry = Find(true, header);
    } else {
        // A command that does not start with ':' is looked for below the header path of
        // the previous command (without its last node) first, then from the root.
        if (!command.fromRoot && !path_.empty()) {
            std::vector<std::string> below = path_;
            below.insert(below.end(), header.begin(), header.end());
            // After SOUR:FREQ:STAR 1 MHZ the path is SOUR:FREQ, so a following STOP 2 MHZ finds
            // SOUR:FREQ:STOP.
            if ((entry = Find(false, below))) header = std::move(below);
        }
        if (!entry) entry = Find(false, header);
    }
    // A query uses the entry's query form, anything else its set form.
    const Handler handler = !entry ? nullptr : command.query ? entry->query : entry->set;
    if (!handler) return fail(kUndefinedHeader);
    std::string reply;
    std::string detail;
    // anyReply_ is handed over as replyPending, so *STB? knows of replies already on this line.
    const int error = handler(Context{commands_, errors_, command, *this, anyReply_, detail}, reply);
    // next_ is not advanced, so this command runs again when the line continues.
    if (error == kWaitForSweep) {
        // This command runs again when the sweep has ended.
        waiting_ = true;
        return;
    }
    if (error) return fail(error, std::move(detail));
    ++next_;
    // The replies of one line are joined with ';'.
    if (command.query) {
        if (anyReply_) replies_ += ';';
        replies_ += reply;
        anyReply_ = true;
    }
    // A common command leaves the header path as it was.
    if (!command.common) {
        header.pop_back();
        path_ = std::move(header);
    }
}

void ScpiSession::Drop_Line() {
    // The replies gathered so far are discarded, and clearing waiting_ makes When_Ready run its
    // callback at once.
    End_Line();
    waiting_ = false;
}

std::string ScpiSession::End_Line() {
    next_ = commands_of_line_.size();
    std::string replies = std::move(replies_);
    replies_.clear();
    // A newline ends the replies only when the line had a query; a line of commands alone answers
    // an empty string.
    if (anyReply_) replies += '\n';
    anyReply_ = false;
    return replies;
}

}  // namespace kestrane::scpi
