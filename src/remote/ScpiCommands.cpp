// SPDX-License-Identifier: GPL-3.0-or-later
#include "remote/ScpiCommands.h"

#include <array>
#include <cmath>

#include "common/NumberText.h"
#include "common/Numbers.h"
#include "common/Version.h"
#include "instrument/InstrumentSettings.h"

namespace kestrane::scpi {

namespace {

// What a handler gets: the shared state, this connection's errors and the command, the
// session, and whether the line already holds a reply.
struct Context {
    ScpiCommands& commands;
    ErrorQueue& errors;
    const Command& command;
    ScpiSession& session;
    bool replyPending;
    TuningTarget& Target() const { return commands.Target(); }
    const std::vector<Parameter>& Parameters() const { return command.parameters; }
};

using Handler = int (*)(const Context&, std::string& reply);

constexpr const char* kDisconnected = "instrument disconnected";

// A header of the command tree, written with its optional nodes in brackets:
// "[SOURce]:FREQuency:[CW]". The upper-case letters of a node are its short form.
struct Entry {
    const char* header;
    Handler set;    // null: no command form
    Handler query;  // null: no query form
};

constexpr double kMinFrequency_hz = InstrumentSettings::kMinFrequency;
constexpr double kMaxFrequency_hz = InstrumentSettings::kMaxFrequency;
constexpr std::int32_t kMaxStep_hz = InstrumentSettings::kMaxFrequency - InstrumentSettings::kMinFrequency;

bool IsWord(const Parameter& p, std::string_view longForm) {
    return p.kind == Parameter::Kind::Word && scpi::Mnemonic_Matches(p.word, longForm);
}

bool UnitIs(const Parameter& p, std::string_view unit) {
    if (p.unit.size() != unit.size()) return false;
    for (std::size_t i = 0; i < unit.size(); ++i)
        if ((p.unit[i] & ~0x20) != unit[i]) return false;  // ASCII letters only: upper-case both
    return true;
}

int NoParameters(const Context& c) {
    return c.Parameters().empty() ? kNoError : kParameterNotAllowed;
}

// The single parameter of a command that needs exactly one.
int OneParameter(const Context& c, const Parameter*& parameter) {
    if (c.Parameters().empty()) return kMissingParameter;
    if (c.Parameters().size() > 1) return kParameterNotAllowed;
    parameter = &c.Parameters().front();
    return parameter->kind == Parameter::Kind::String ? kDataTypeError : kNoError;
}

// A query that answers its value, or its least or greatest value after MIN or MAX.
int AnswerWithBounds(const Context& c, std::string& reply, std::string current, std::string least,
                     std::string greatest) {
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
        return kParameterNotAllowed;
    }
    return kNoError;
}

// A number in hertz with its optional unit, rounded to the nearest hertz, ties to even.
int Hertz(const Parameter& p, double& hz) {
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
    hz = std::nearbyint(Number_Value(p, exponent));
    return kNoError;
}

bool InFrequencyRange(double hz) {
    return hz >= kMinFrequency_hz && hz <= kMaxFrequency_hz;  // false for NaN too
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

int ClearStatus(const Context& c, std::string&) {
    if (const int error = NoParameters(c)) return error;
    c.errors.Clear();
    c.session.Status().Clear();
    return kNoError;
}

// Commands run one after another and each has reached the line when it returns, so
// every earlier command is complete when this runs.
int OperationComplete(const Context& c, std::string& reply) {
    if (const int error = NoParameters(c)) return error;
    reply.assign(1, '1');  // not `= "1"`: GCC 12 takes that for an overlapping copy at -O3 (-Wrestrict)
    return kNoError;
}

int SetOperationComplete(const Context& c, std::string&) {
    if (const int error = NoParameters(c)) return error;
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
    const double number = std::nearbyint(Number_Value(*p));
    if (!(number >= 0 && number <= greatest)) return kDataOutOfRange;  // false for NaN too
    value = static_cast<unsigned>(number);
    return kNoError;
}

int SetEventStatusEnable(const Context& c, std::string&) {
    unsigned value = 0;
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
    reply = PlainText(status.Status_Byte(c.errors.Size() > 0, c.session.Message_Available() || c.replyPending));
    return kNoError;
}

// The instrument's status for a query; when it did not answer, the query answers as the
// flags then read (all false) and queues the hardware error. An unplugged instrument is
// not asked at all.
bool StatusForQuery(const Context& c, InstrumentStatus& status) {
    if (!c.Target().Instrument_Connected()) {
        status = {};
        c.errors.Push(kHardwareError, kDisconnected);
        return false;
    }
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
    c.commands.Hold_Lockout(c.session.Holds_Lockout(), true);
    return kNoError;
}

int GoLocal(const Context& c, std::string&) {
    if (const int error = NoParameters(c)) return error;
    c.commands.Hold_Lockout(c.session.Holds_Lockout(), false);
    return kNoError;
}

// Remote without lockout: the controls stay usable, as they always are.
int GoRemote(const Context& c, std::string&) {
    return NoParameters(c);
}

int Wait(const Context& c, std::string&) {
    return NoParameters(c);
}

// A change made while the instrument is unplugged (or that found it gone) is kept, shown
// and programmed when the instrument comes back, as one made by hand; the client is told
// that it did not go out now.
void ReportUnsent(const Context& c) {
    if (!c.Target().Instrument_Connected()) c.errors.Push(kHardwareError, kDisconnected);
}

// ---- Frequency ----

int SetFrequency(const Context& c, std::string&) {
    const Parameter* p = nullptr;
    if (const int error = OneParameter(c, p)) return error;
    double hz = 0;
    if (IsWord(*p, "MINimum")) {
        hz = kMinFrequency_hz;
    } else if (IsWord(*p, "MAXimum")) {
        hz = kMaxFrequency_hz;
    } else if (IsWord(*p, "UP")) {
        hz = static_cast<double>(c.Target().Frequency_Hz()) + c.commands.Step_Hz();
    } else if (IsWord(*p, "DOWN")) {
        hz = static_cast<double>(c.Target().Frequency_Hz()) - c.commands.Step_Hz();
    } else if (p->kind == Parameter::Kind::Number) {
        if (const int error = Hertz(*p, hz)) return error;
    } else {
        return kDataTypeError;
    }
    if (!InFrequencyRange(hz)) return kDataOutOfRange;
    c.Target().Set_Frequency(static_cast<std::int32_t>(hz));
    ReportUnsent(c);
    return kNoError;
}

int QueryFrequency(const Context& c, std::string& reply) {
    return AnswerWithBounds(c, reply, PlainText(c.Target().Frequency_Hz()),
                            PlainText(InstrumentSettings::kMinFrequency), PlainText(InstrumentSettings::kMaxFrequency));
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
    if (!(hz >= 1 && hz <= kMaxStep_hz)) return kDataOutOfRange;
    c.commands.Set_Step_Hz(static_cast<std::int32_t>(hz));
    return kNoError;
}

int QueryStep(const Context& c, std::string& reply) {
    return AnswerWithBounds(c, reply, PlainText(c.commands.Step_Hz()), "1", PlainText(kMaxStep_hz));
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
    return on ? kNoError : kHardwareMissing;
}

int QueryOutput(const Context& c, std::string& reply) {
    if (const int error = NoParameters(c)) return error;
    reply = "1";
    return kNoError;
}

// ---- Level ----

int SetLevel(const Context& c, std::string&) {
    const Parameter* p = nullptr;
    if (const int error = OneParameter(c, p)) return error;
    float level = 0;
    if (IsWord(*p, "MINimum")) {
        level = InstrumentSettings::kMinLevel;
    } else if (IsWord(*p, "MAXimum")) {
        level = InstrumentSettings::kMaxLevel;
    } else if (p->kind == Parameter::Kind::Number) {
        if (!p->unit.empty() && !UnitIs(*p, "DBM")) return kInvalidSuffix;
        const double value = Number_Value(*p);
        // Far outside first, so that the single-precision conversion cannot overflow.
        if (!(value > -100 && value < 100)) return kDataOutOfRange;
        // Tenths of a dB, ties to even, as a typed level: the level sent is the level
        // shown, answered and stored. The range holds for what is sent.
        level = static_cast<float>(RoundToTenths(value));
        if (level < InstrumentSettings::kMinLevel || level > InstrumentSettings::kMaxLevel) return kDataOutOfRange;
    } else {
        return kDataTypeError;
    }
    c.Target().Set_Level(level);
    ReportUnsent(c);
    return kNoError;
}

int QueryLevel(const Context& c, std::string& reply) {
    return AnswerWithBounds(c, reply, FormatNumber(c.Target().Level_Dbm(), "0.0", '.'),
                            FormatNumber(InstrumentSettings::kMinLevel, "0.0", '.'),
                            FormatNumber(InstrumentSettings::kMaxLevel, "0.0", '.'));
}

// ---- Status and errors ----

std::string Flag(bool value) {
    return std::string(1, value ? '1' : '0');
}

int QueryInstrument(const Context& c, std::string& reply) {
    if (const int error = NoParameters(c)) return error;
    InstrumentStatus s;
    (void)StatusForQuery(c, s);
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
    reply = c.errors.Pop();
    return kNoError;
}

constexpr auto kQues = Register::Questionable;
constexpr auto kOper = Register::Operation;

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
    {"[SOURce]:FREQuency:[CW]", SetFrequency, QueryFrequency},
    {"[SOURce]:FREQuency:STEP:[INCRement]", SetStep, QueryStep},
    {"[SOURce]:FREQuency:SPUR:[STATe]", SetSpur, QuerySpur},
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
    if (node == nodes.size()) return i == typed.size();
    std::string_view form = nodes[node];
    const bool optional = form.front() == '[';
    if (optional) form = form.substr(1, form.size() - 2);
    if (optional && Matches(typed, i, nodes, node + 1)) return true;
    return i < typed.size() && Mnemonic_Matches(typed[i], form) && Matches(typed, i + 1, nodes, node + 1);
}

std::vector<std::string_view> Nodes(std::string_view header) {
    std::vector<std::string_view> nodes;
    for (std::size_t start = 0;;) {
        const std::size_t end = header.find(':', start);
        nodes.push_back(header.substr(start, end - start));
        if (end == std::string_view::npos) return nodes;
        start = end + 1;
    }
}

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

void ScpiCommands::Hold_Lockout(bool& held, bool hold) {
    if (held == hold) return;
    held = hold;
    lockoutHolders_ += hold ? 1 : -1;
    // The first hold locks the controls, the last release unlocks them.
    if (lockoutHolders_ == (hold ? 1 : 0)) target_.Set_Local_Lockout(hold);
}

void ErrorQueue::Push(int code, const char* detail) {
    if (errors_.size() < kCapacity) {
        errors_.push_back({code, detail});
    } else {
        errors_.back() = {kQueueOverflow, nullptr};
    }
    if (status_) {
        status_->Error_Raised(code);
        if (errors_.back().code == kQueueOverflow) status_->Error_Raised(kQueueOverflow);
    }
}

std::string ErrorQueue::Pop() {
    Error error{kNoError, nullptr};
    if (!errors_.empty()) {
        error = errors_.front();
        errors_.pop_front();
    }
    return PlainText(error.code) + ",\"" + ErrorText(error.code) + (error.detail ? std::string(";") + error.detail : "") +
           "\"";
}

bool ScpiCommands::Instrument_Status(InstrumentStatus& status) {
    status = {};
    if (statusFailedAt_ && !target_.Conditions().Last_Status_Answered() &&
        clock_.Now() - *statusFailedAt_ < kFailedStatusKept_s)
        return false;
    const InstrumentStatus fresh = target_.Query_Status();
    if (!target_.Conditions().Last_Status_Answered()) {
        statusFailedAt_ = clock_.Now();
        return false;
    }
    statusFailedAt_.reset();
    status = fresh;
    return true;
}

std::string ScpiSession::Execute_Line(std::string_view line) {
    std::string replies;
    bool anyReply = false;
    // The header path of the previous command without its last node: a command that
    // does not start with ':' is looked for below it first, then from the root.
    std::vector<std::string> path;
    for (std::string_view text : Split_Commands(line)) {
        if (text.find_first_not_of(" \t") == std::string_view::npos) continue;
        Command command;
        if (const int error = Parse_Command(text, command)) {
            errors_.Push(error);
            break;
        }
        const Entry* entry = nullptr;
        std::vector<std::string> header = command.mnemonics;
        if (command.common) {
            entry = Find(true, header);
        } else {
            if (!command.fromRoot && !path.empty()) {
                std::vector<std::string> below = path;
                below.insert(below.end(), header.begin(), header.end());
                if ((entry = Find(false, below))) header = std::move(below);
            }
            if (!entry) entry = Find(false, header);
        }
        const Handler handler = !entry ? nullptr : command.query ? entry->query : entry->set;
        if (!handler) {
            errors_.Push(kUndefinedHeader);
            break;
        }
        std::string reply;
        if (const int error = handler(Context{commands_, errors_, command, *this, anyReply}, reply)) {
            errors_.Push(error);
            break;
        }
        if (command.query) {
            if (anyReply) replies += ';';
            replies += reply;
            anyReply = true;
        }
        if (!command.common) {
            header.pop_back();
            path = std::move(header);
        }
    }
    if (anyReply) replies += '\n';
    return replies;
}

}  // namespace kestrane::scpi
