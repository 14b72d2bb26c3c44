// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/ProgramSettingsFile.h"

#include <cmath>
#include <ctime>

#include "common/NumberText.h"
#include "settings/AtomicFile.h"
#include "settings/JsonText.h"

namespace kestrane {

using generator::Direction;
using generator::GeneratorSettings;
using generator::ListRow;
using generator::Offsets;
using generator::Preset;
using generator::Shape;
using generator::Spacing;
using generator::SweepSettings;

namespace {

// The bound used, with either sign, for sweep start and stop, list-row frequencies and the upper
// end of the sweep step: 10^15 Hz.
constexpr std::int64_t kFarFrequency_hz = 1'000'000'000'000'000;

// ---- Writing ----

std::string Tenths(int tenths) {
    // Divides by 10.0 so that -125 tenths becomes the dB value -12.5, then formats it with the
    // pattern "0.0" and '.' as the decimal sign, the form Level reads back.
    return FormatNumber(tenths / 10.0, "0.0", '.');
}

// The JSON literal, written as the member's value text without quotes.
std::string Bool(bool value) {
    return value ? "true" : "false";
}

// Builds indented JSON text by appending. depth_ counts the open brackets, at two spaces each, and
// first_ tells whether the next entry in the current bracket needs a leading comma. Each Open must
// be matched by a Close with the matching bracket, in order, because nothing here checks it.
class Writer {
public:
    void Open(std::string_view name, char bracket) {
        Name(name);
        text_ += bracket;
        // Members written after this go one level deeper, and the first of them gets no comma.
        ++depth_;
        first_ = true;
    }
    void Close(char bracket) {
        // The depth drops before the bracket is written so that it lines up with the line that
        // opened it. An empty list traced: Open("list", '[') then Close(']') at root level gives
        // "[\n  ]", which is still valid JSON.
        --depth_;
        text_ += '\n' + std::string(2 * depth_, ' ') + bracket;
        // A sibling written after a closed bracket needs a comma.
        first_ = false;
    }
    // A member of an object (name given) or an item of an array (name empty).
    void Member(std::string_view name, std::string_view value) {
        Name(name);
        text_ += value;
    }
    // An item kept on one line, for the rows of a list.
    void Inline(std::string_view value) { Member({}, value); }
    // Rvalue-qualified because it moves the text out, so it is called once at the end as
    // std::move(w).Text(). The file ends with a newline.
    std::string Text() && { return std::move(text_) + "\n"; }

private:
    void Name(std::string_view name) {
        // At depth 0 only the root's bracket is written, so it gets no line break or indent before
        // it.
        if (depth_ > 0) {
            text_ += first_ ? "\n" : ",\n";
            text_ += std::string(2 * depth_, ' ');
        }
        first_ = false;
        // An empty name marks an array item or the root. Json_String escapes the name and adds its
        // quotes.
        if (!name.empty()) text_ += Json_String(name) + ": ";
    }

    std::string text_;
    int depth_ = 0;
    bool first_ = true;
};

void WriteOffsets(Writer& w, const Offsets& o) {
    w.Open("offsets", '{');
    w.Member("frequency_offset_hz", PlainText(o.frequency_offset_hz));
    w.Member("frequency_multiplier", Json_Number(o.frequency_multiplier));
    w.Member("level_offset_db", Tenths(o.level_offset_tenths));
    // With no limit the member is still written, as null, which ReadOffsets takes back as clearing
    // the limit.
    w.Member("level_limit_dbm", o.level_limit_tenths ? Tenths(*o.level_limit_tenths) : "null");
    w.Close('}');
}

void WriteSweep(Writer& w, const SweepSettings& s) {
    w.Open("sweep", '{');
    w.Member("frequency", Bool(s.sweep_frequency));
    w.Member("level", Bool(s.sweep_level));
    w.Member("start_hz", PlainText(s.start_hz));
    w.Member("stop_hz", PlainText(s.stop_hz));
    w.Member("level_start_dbm", Tenths(s.level_start_tenths));
    w.Member("level_stop_dbm", Tenths(s.level_stop_tenths));
    w.Member("points", PlainText(s.points));
    w.Member("by_step", Bool(s.by_step));
    w.Member("step_hz", PlainText(s.step_hz));
    w.Member("step_percent", Json_Number(s.step_percent));
    // Each enum is written as a quoted word, and any value other than the one tested becomes the
    // other word. These words must match the ones ReadSweep's Choice calls accept.
    w.Member("spacing", s.spacing == Spacing::Logarithmic ? "\"logarithmic\"" : "\"linear\"");
    w.Member("direction", s.direction == Direction::Down ? "\"down\"" : "\"up\"");
    w.Member("shape", s.shape == Shape::Triangle ? "\"triangle\"" : "\"sawtooth\"");
    w.Member("dwell_s", Json_Number(s.dwell_s));
    w.Member("continuous", Bool(s.continuous));
    w.Close('}');
}

void WritePreset(Writer& w, int slot, const Preset& p) {
    w.Open({}, '{');
    // A negative slot, as Presets_To_Json passes, leaves out "slot", which is the export form that
    // ReadPreset reads unslotted.
    if (slot >= 0) w.Member("slot", PlainText(slot));
    w.Member("name", Json_String(p.name));
    w.Member("frequency_hz", PlainText(p.frequency_hz));
    w.Member("level_dbm", Tenths(p.level_tenths));
    w.Member("spur_avoidance", Bool(p.spur_avoidance));
    WriteOffsets(w, p.offsets);
    WriteSweep(w, p.sweep);
    w.Close('}');
}

// ---- Reading ----

// Reads members into settings; the first fault wins and names its line.
// The name in double quotes, built by appending: GCC 12 takes `"\"" + text` for an
// overlapping copy at -O3 (-Wrestrict).
std::string Quoted(std::string_view name) {
    std::string text(1, '"');
    text += name;
    text += '"';
    return text;
}

// A missing member leaves its field untouched, so it keeps its default. A member of the wrong kind
// or out of range records a fault and also leaves the field as it was. Readers go on after a fault
// and may still fill later fields, so callers check Ok() and drop the whole result.
class Reading {
public:
    // Ok() depends on why_ being empty, so every reason passed to Fault is non-empty.
    bool Ok() const { return why_.empty(); }
    int Line() const { return line_; }
    const std::string& Why() const { return why_; }

    void Fault(const JsonValue& at, std::string why) {
        // Only the first fault is kept, with its line, even though reading goes on after it.
        if (!Ok()) return;
        line_ = at.line;
        why_ = std::move(why);
    }

    const JsonValue* Object(const JsonValue& parent, std::string_view name) {
        const JsonValue* v = parent.Find(name);
        // A missing section gives nullptr without a fault, so its fields keep their defaults.
        if (v && v->kind != JsonValue::Kind::Object) Fault(*v, Quoted(name) + " must be an object");
        return v && v->kind == JsonValue::Kind::Object ? v : nullptr;
    }

    void Boolean(const JsonValue& parent, std::string_view name, bool& out) {
        const JsonValue* v = parent.Find(name);
        if (!v) return;
        if (v->kind != JsonValue::Kind::Bool) return Fault(*v, Quoted(name) + " must be true or false");
        out = v->boolean;
    }

    template <typename T>
    void Integer(const JsonValue& parent, std::string_view name, T& out, std::int64_t low, std::int64_t high) {
        const JsonValue* v = parent.Find(name);
        if (!v) return;
        // JsonValue::Integer takes a whole number however it is written, so 1e8 passes as
        // 100000000 while 1.5 is refused. Both bounds are inclusive, and they must fit in T for
        // the cast below.
        const std::optional<std::int64_t> value = v->Integer();
        if (!value || *value < low || *value > high)
            return Fault(*v, Quoted(name) + " must be a whole number from " + PlainText(low) + " to " +
                                 PlainText(high));
        out = static_cast<T>(*value);
    }

    void Real(const JsonValue& parent, std::string_view name, double& out, double low, double high) {
        const JsonValue* v = parent.Find(name);
        if (!v) return;
        const std::optional<double> value = v->Number();
        // The negated conjunction also refuses a NaN, which a plain "< low || > high" would let
        // through.
        if (!value || !(*value >= low && *value <= high))
            return Fault(*v, Quoted(name) + " must be a number from " + Json_Number(low) + " to " +
                                 Json_Number(high));
        out = *value;
    }

    // A level in dB with at most one decimal that counts, into tenths.
    void Level(const JsonValue& parent, std::string_view name, int& out, int lowTenths, int highTenths) {
        const JsonValue* v = parent.Find(name);
        if (!v) return;
        const std::optional<double> value = v->Number();
        // The bounds are in tenths: -200 and 170 mean -20.0 and 17.0 dB, and the fault message
        // shows them that way through Tenths.
        const std::optional<int> tenths = value ? generator::Tenths_From_Db(*value) : std::nullopt;
        if (!tenths || *tenths < lowTenths || *tenths > highTenths)
            return Fault(*v, Quoted(name) + " must be a level from " + Tenths(lowTenths) + " to " +
                                 Tenths(highTenths) + " dB");
        out = *tenths;
    }

    template <typename E>
    void Choice(const JsonValue& parent, std::string_view name, E& out, std::string_view a, E ea, std::string_view b,
                E eb) {
        const JsonValue* v = parent.Find(name);
        if (!v) return;
        // The comparison is exact and case-sensitive. A non-string, or any other word, is a fault
        // and leaves out unchanged.
        if (v->kind == JsonValue::Kind::String && v->text == a) {
            out = ea;
        } else if (v->kind == JsonValue::Kind::String && v->text == b) {
            out = eb;
        } else {
            Fault(*v, Quoted(name) + " must be " + Quoted(a) + " or " + Quoted(b));
        }
    }

    void ReadOffsets(const JsonValue& parent, Offsets& o) {
        const JsonValue* v = Object(parent, "offsets");
        if (!v) return;
        Integer(*v, "frequency_offset_hz", o.frequency_offset_hz, -Offsets::kMaxFrequencyOffset_hz,
                Offsets::kMaxFrequencyOffset_hz);
        Real(*v, "frequency_multiplier", o.frequency_multiplier, Offsets::kMinMultiplier, Offsets::kMaxMultiplier);
        Level(*v, "level_offset_db", o.level_offset_tenths, -Offsets::kMaxLevelOffset_tenths,
              Offsets::kMaxLevelOffset_tenths);
        // The limit has three cases: absent keeps the current limit, null clears it, and a number
        // is read as a level within ten times the largest level offset.
        if (const JsonValue* limit = v->Find("level_limit_dbm")) {
            if (limit->kind == JsonValue::Kind::Null) {
                o.level_limit_tenths.reset();
            } else {
                int tenths = 0;
                Level(*v, "level_limit_dbm", tenths, -10 * Offsets::kMaxLevelOffset_tenths,
                      10 * Offsets::kMaxLevelOffset_tenths);
                // If Level faulted, the limit is set to 0 here, but the fault makes every caller
                // discard the result.
                o.level_limit_tenths = tenths;
            }
        }
    }

    void ReadSweep(const JsonValue& parent, SweepSettings& s) {
        const JsonValue* v = Object(parent, "sweep");
        if (!v) return;
        Boolean(*v, "frequency", s.sweep_frequency);
        Boolean(*v, "level", s.sweep_level);
        Integer(*v, "start_hz", s.start_hz, -kFarFrequency_hz, kFarFrequency_hz);
        Integer(*v, "stop_hz", s.stop_hz, -kFarFrequency_hz, kFarFrequency_hz);
        // ±20000 tenths is ±2000.0 dB. The level bounds here are wide and the points count starts
        // at 2.
        Level(*v, "level_start_dbm", s.level_start_tenths, -20000, 20000);
        Level(*v, "level_stop_dbm", s.level_stop_tenths, -20000, 20000);
        Integer(*v, "points", s.points, 2, generator::kMaxPoints);
        Boolean(*v, "by_step", s.by_step);
        Integer(*v, "step_hz", s.step_hz, 1, kFarFrequency_hz);
        Real(*v, "step_percent", s.step_percent, 1e-9, 1000);
        Choice(*v, "spacing", s.spacing, "linear", Spacing::Linear, "logarithmic", Spacing::Logarithmic);
        Choice(*v, "direction", s.direction, "up", Direction::Up, "down", Direction::Down);
        Choice(*v, "shape", s.shape, "sawtooth", Shape::Sawtooth, "triangle", Shape::Triangle);
        Real(*v, "dwell_s", s.dwell_s, 0, generator::kMaxDwell_s);
        Boolean(*v, "continuous", s.continuous);
    }

    // A preset; its slot when `slotted` (a settings file), else -1 (an export).
    std::optional<Preset> ReadPreset(const JsonValue& v, bool slotted, int& slot) {
        // Fault returns void, so the comma expression records the fault and then returns
        // std::nullopt.
        if (v.kind != JsonValue::Kind::Object) return Fault(v, "a preset must be an object"), std::nullopt;
        Preset p;
        slot = -1;
        if (slotted) {
            if (!v.Find("slot")) return Fault(v, "a preset needs its \"slot\""), std::nullopt;
            Integer(v, "slot", slot, 0, generator::kMaxPresets - 1);
        }
        const JsonValue* name = v.Find("name");
        std::optional<std::string> clean =
            name && name->kind == JsonValue::Kind::String ? generator::Clean_Preset_Name(name->text) : std::nullopt;
        // The fault points at the name's own line when there is a name, otherwise at the preset
        // object's line.
        if (!clean) return Fault(name ? *name : v, "a preset needs a \"name\" of 1 to 64 characters"), std::nullopt;
        p.name = *clean;
        // Presets are limited to 1 MHz through 250 MHz and -20.0 through 17.0 dB.
        Integer(v, "frequency_hz", p.frequency_hz, 1'000'000, 250'000'000);
        Level(v, "level_dbm", p.level_tenths, -200, 170);
        Boolean(v, "spur_avoidance", p.spur_avoidance);
        ReadOffsets(v, p.offsets);
        ReadSweep(v, p.sweep);
        // Ok() covers the whole Reading, so once any fault is recorded, this and every later
        // preset comes back empty.
        if (!Ok()) return std::nullopt;
        return p;
    }

    void ReadList(const JsonValue& parent, std::vector<ListRow>& rows) {
        const JsonValue* v = parent.Find("list");
        if (!v) return;
        if (v->kind != JsonValue::Kind::Array || v->items.size() > static_cast<std::size_t>(generator::kMaxListRows))
            return Fault(*v, "\"list\" must be an array of at most 10,000 rows");
        // A present list replaces the default rows completely. After a bad row the rows already
        // pushed stay, but the fault discards them with the rest.
        rows.clear();
        rows.reserve(v->items.size());
        for (const JsonValue& item : v->items) {
            const bool shaped = item.kind == JsonValue::Kind::Array && item.items.size() == 3;
            const std::optional<std::int64_t> hz = shaped ? item.items[0].Integer() : std::nullopt;
            const std::optional<double> dbm = shaped ? item.items[1].Number() : std::nullopt;
            const std::optional<double> dwell = shaped ? item.items[2].Number() : std::nullopt;
            // A row traced: [100000000, -12.5, 0.1] gives hz 100000000, tenths -125 and dwell 0.1.
            // A row of any other length, or one that is not an array, is refused.
            const std::optional<int> tenths = dbm ? generator::Tenths_From_Db(*dbm) : std::nullopt;
            if (!hz || !tenths || !dwell || *hz < -kFarFrequency_hz || *hz > kFarFrequency_hz ||
                !(*dwell >= 0 && *dwell <= generator::kMaxDwell_s))
                return Fault(item, "a list row must be [frequency_hz, level_dbm, dwell_s]");
            rows.push_back(ListRow{*hz, *tenths, *dwell});
        }
    }

private:
    // Stays 0 until a fault sets it to the value's line.
    int line_ = 0;
    std::string why_;
};

}  // namespace

ProgramSettingsFile::ProgramSettingsFile(std::filesystem::path folder)
    : folder_(std::move(folder)), path_(folder_ / kFileName) {}

// The first member, "kestrane": 1, marks the form, and From_Json does not read it. Only occupied
// preset slots are written, each with its slot number, so empty slots are absent from the file.
std::string ProgramSettingsFile::To_Json(const GeneratorSettings& s) {
    Writer w;
    w.Open({}, '{');
    w.Member("kestrane", "1");
    WriteOffsets(w, s.offsets);
    w.Member("channel_step_hz", PlainText(s.channel_step_hz));
    w.Member("snap_to_step", Bool(s.snap_to_step));
    w.Member("lock_check", Bool(s.lock_check));
    WriteSweep(w, s.sweep);
    w.Open("list", '[');
    for (const ListRow& row : s.list) {
        std::string item(1, '[');  // appended: see Quoted
        item += PlainText(row.frequency_hz) + ", " + Tenths(row.level_tenths) + ", " + Json_Number(row.dwell_s) + "]";
        w.Inline(item);
    }
    w.Close(']');
    w.Open("presets", '[');
    for (int slot = 0; slot < s.presets.Slots(); ++slot)
        if (const Preset* p = s.presets.Slot(slot)) WritePreset(w, slot, *p);
    w.Close(']');
    w.Close('}');
    return std::move(w).Text();
}

// Parses the whole text; a fault is reported as its line and reason.
static std::optional<JsonValue> Parse_Reporting(std::string_view text, int& line, std::string& why) {
    JsonError error;
    std::optional<JsonValue> root = Parse_Json(text, error);
    if (!root) {
        line = error.line;
        why = error.what;
    }
    return root;
}

// The offsets are read first so that their combination can be checked before anything else. A root
// that is not an object faults at once, and nothing is read from it.
std::optional<GeneratorSettings> ProgramSettingsFile::From_Json(std::string_view text, int& line, std::string& why) {
    const std::optional<JsonValue> root = Parse_Reporting(text, line, why);
    if (!root) return std::nullopt;
    Reading r;
    GeneratorSettings s;
    if (root->kind != JsonValue::Kind::Object) r.Fault(*root, "the file must hold one JSON object");
    if (r.Ok()) {
        r.ReadOffsets(*root, s.offsets);
        // Offsets that are each within bounds may still be unusable together; the
        // program would otherwise drop them for its defaults without a word.
        if (const JsonValue* offsets = root->Find("offsets"); offsets && r.Ok())
            if (const std::optional<std::string> unusable = generator::Check_Offsets(s.offsets))
                r.Fault(*offsets, "\"offsets\": " + *unusable);
        // The channel step must be from 1 Hz to 249 MHz.
        r.Integer(*root, "channel_step_hz", s.channel_step_hz, 1, 249'000'000);
        r.Boolean(*root, "snap_to_step", s.snap_to_step);
        r.Boolean(*root, "lock_check", s.lock_check);
        r.ReadSweep(*root, s.sweep);
        r.ReadList(*root, s.list);
        if (const JsonValue* presets = root->Find("presets")) {
            if (presets->kind != JsonValue::Kind::Array) r.Fault(*presets, "\"presets\" must be an array");
            // The Ok() test stops the loop at the first fault. This includes the case where
            // "presets" was not an array.
            for (std::size_t i = 0; r.Ok() && i < presets->items.size(); ++i) {
                int slot = -1;
                std::optional<Preset> p = r.ReadPreset(presets->items[i], true, slot);
                // A slot already filled by an earlier item is a fault at the second item. For
                // example, two items with "slot": 3 give "two presets in slot 3".
                if (p && s.presets.Slot(slot)) r.Fault(presets->items[i], "two presets in slot " + PlainText(slot));
                if (p && r.Ok()) s.presets.Save(slot, std::move(*p));
            }
        }
    }
    // A parse fault was already written out by Parse_Reporting; this copies a fault found while
    // reading the values.
    if (!r.Ok()) {
        line = r.Line();
        why = r.Why();
        return std::nullopt;
    }
    return s;
}

std::string ProgramSettingsFile::Presets_To_Json(const std::vector<Preset>& presets) {
    Writer w;
    w.Open({}, '{');
    w.Member("kestrane_presets", "1");
    w.Open("presets", '[');
    // Order is kept and no slot is written, so an import yields the presets in file order.
    for (const Preset& p : presets) WritePreset(w, -1, p);
    w.Close(']');
    w.Close('}');
    return std::move(w).Text();
}

std::optional<std::vector<Preset>> ProgramSettingsFile::Presets_From_Json(std::string_view text, int& line,
                                                                         std::string& why) {
    const std::optional<JsonValue> root = Parse_Reporting(text, line, why);
    if (!root) return std::nullopt;
    Reading r;
    std::vector<Preset> presets;
    const JsonValue* list = root->Find("presets");
    // The root may be of any kind; only its "presets" member is looked at. More than kMaxPresets
    // items are refused before any is read, and the loop stops at the first bad preset.
    if (!list || list->kind != JsonValue::Kind::Array) {
        r.Fault(list ? *list : *root, "the file must hold a \"presets\" array");
    } else if (list->items.size() > static_cast<std::size_t>(generator::kMaxPresets)) {
        r.Fault(*list, "a file holds at most 100 presets");
    } else {
        for (const JsonValue& item : list->items) {
            int slot = -1;
            std::optional<Preset> p = r.ReadPreset(item, false, slot);
            if (!p) break;
            presets.push_back(std::move(*p));
        }
    }
    if (!r.Ok()) {
        line = r.Line();
        why = r.Why();
        return std::nullopt;
    }
    return presets;
}

// There are four outcomes. A missing file gives defaults with no problem. A valid file gives its
// settings. A damaged or oversized file is moved aside and the defaults are used. An unreadable
// file is left in place and storing is turned off.
ProgramSettingsFile::Loaded ProgramSettingsFile::Load(const std::string& today) {
    Loaded loaded;
    std::string text;
    const FileRead read = Read_Whole_File(path_.string(), text, kMaxFileBytes);
    if (read == FileRead::Missing) return loaded;
    int line = 0;
    std::string why;
    if (read == FileRead::Read) {
        if (std::optional<GeneratorSettings> settings = From_Json(text, line, why)) {
            loaded.settings = std::move(*settings);
            return loaded;
        }
    } else if (read == FileRead::TooLarge) {
        // An oversized file has no line, so line stays 0 and the message gives only the reason.
        why = "larger than 16 MiB";
    } else {
        // Unreadable (permissions, not a regular file): left where it is, defaults used.
        loaded.problem = "The file '" + path_.string() + "' could not be read. The program goes on with defaults.";
        loaded.storable = false;
        return loaded;
    }
    const std::string where = line > 0 ? "line " + PlainText(line) + ": " + why : why;
    std::string aside;
    const std::string base = std::string(kFileName) + ".bad-" + today;
    // The names tried are "kestrane.json.bad-<today>", then the same with ".2" up to ".99". The
    // first one that Move_Aside reports success for is kept.
    for (int n = 1; n <= 99 && aside.empty(); ++n) {
        const std::string name = n == 1 ? base : base + "." + PlainText(n);
        if (Move_Aside(path_, name)) aside = name;
    }
    loaded.problem = "The file '" + path_.string() + "' is damaged (" + where + "). " +
                     (aside.empty() ? std::string("It could not be set aside and is left as it is.")
                                    : "It has been set aside as '" + aside + "'.") +
                     " The program goes on with defaults.";
    // Storable only when the damaged file was moved away; otherwise storing would replace it.
    loaded.storable = !aside.empty();
    return loaded;
}

bool ProgramSettingsFile::Store(const GeneratorSettings& settings) {
    const std::string text = To_Json(settings);
    // The callback ignores its argument and always gives the same text, so every store replaces
    // the whole file.
    return Store_File(path_, [&text](const std::string*) { return std::optional<std::string>(text); });
}

void ProgramSettingsFile::Remove_Stale_Temporary_Files() {
    // The namespace qualification is needed because an unqualified call would find this member
    // function itself.
    kestrane::Remove_Stale_Temporary_Files(folder_, kFileName);
}

std::string Local_Date_Text() {
    const std::time_t now = std::time(nullptr);
    std::tm local {};
#ifdef _WIN32
    // localtime_s and localtime_r fill the caller's struct rather than shared static storage.
    // "YYYY-MM-DD" is 10 characters plus the terminator, which fits in 16.
    localtime_s(&local, &now);
#else
    localtime_r(&now, &local);
#endif
    char text[16];
    std::strftime(text, sizeof text, "%Y-%m-%d", &local);
    return text;
}

}  // namespace kestrane
