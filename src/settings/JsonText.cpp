// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/JsonText.h"

#include <charconv>
#include <cmath>

namespace kestrane {

namespace {

// Parses JSON text into a tree of JsonValue by recursive descent, and writes strings and numbers
// back as JSON text. Reader holds the text, the read position and the current line number.
// Document reads one value through Value, which hands off to Object, Array, String, NumberValue or
// a literal, and each of these moves pos_ past what it consumed. The first failure stores its line
// and reason in the caller's JsonError, and every level then returns no value. Numbers keep their
// source text and are converted only when Number or Integer is called.
class Reader {
public:
    // The reader writes into error through a reference, so the JsonError must outlive the Reader.
    Reader(std::string_view text, JsonError& error) : text_(text), error_(error) {}

    std::optional<JsonValue> Document() {
        SkipBlanks();
        std::optional<JsonValue> value = Value(0);
        if (!value) return std::nullopt;
        SkipBlanks();
        // A value must be followed by nothing but blanks: "1 2" fails at the 2.
        if (pos_ != text_.size()) return Fail("text after the end of the value");
        return value;
    }

private:
    // The return type lets optional-returning methods write return Fail(...), and bool-returning
    // ones write Fail(...), false. Only the first message is kept, since error_.what is empty only
    // until then.
    std::nullopt_t Fail(std::string what) {
        if (error_.what.empty()) {
            error_.line = line_;
            error_.what = std::move(what);
        }
        return std::nullopt;
    }

    // Only space, tab, CR and LF count as blanks. Each LF advances line_, so a value's line is one
    // more than the line feeds before it.
    void SkipBlanks() {
        while (pos_ < text_.size()) {
            const char c = text_[pos_];
            if (c == '\n') {
                ++line_;
            } else if (c != ' ' && c != '\t' && c != '\r') {
                return;
            }
            ++pos_;
        }
    }

    // The word is matched without looking at what follows. A letter right after "true" is left for
    // the caller to reject, as after any other value.
    bool Literal(std::string_view word) {
        if (text_.substr(pos_, word.size()) != word) return false;
        pos_ += word.size();
        return true;
    }

    std::optional<JsonValue> Value(int depth) {
        // Each object or array level adds one to depth, so a value nested deeper than 64 levels
        // fails before the stack grows further.
        if (depth > 64) return Fail("nested too deeply");
        if (pos_ >= text_.size()) return Fail("the text ends where a value should be");
        JsonValue value;
        value.line = line_;
        const char c = text_[pos_];
        if (c == '{') return Object(depth, std::move(value));
        if (c == '[') return Array(depth, std::move(value));
        if (c == '"') {
            value.kind = JsonValue::Kind::String;
            if (!String(value.text)) return std::nullopt;
            return value;
        }
        if (Literal("true") || Literal("false")) {
            value.kind = JsonValue::Kind::Bool;
            // The first character tells which of the two words matched.
            value.boolean = c == 't';
            return value;
        }
        // Null keeps the kind of a freshly built JsonValue, with only its line set.
        if (Literal("null")) return value;
        if (c == '-' || (c >= '0' && c <= '9')) return NumberValue(std::move(value));
        return Fail(std::string("unexpected character '") + c + "'");
    }

    // Follows the JSON number grammar: an optional minus, then a single 0 or a run of digits, then
    // an optional fraction and exponent. "-0.5e+3" is consumed whole. "012" stops after the 0, and
    // the 12 is then rejected by the caller. The text is kept verbatim.
    std::optional<JsonValue> NumberValue(JsonValue value) {
        const std::size_t start = pos_;
        auto digits = [this] {
            const std::size_t from = pos_;
            while (pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9') ++pos_;
            return pos_ > from;
        };
        if (text_[pos_] == '-') ++pos_;
        if (pos_ < text_.size() && text_[pos_] == '0') {
            ++pos_;
        } else if (!digits()) {
            return Fail("a number without digits");
        }
        if (pos_ < text_.size() && text_[pos_] == '.') {
            ++pos_;
            if (!digits()) return Fail("a number without digits after its point");
        }
        if (pos_ < text_.size() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
            ++pos_;
            if (pos_ < text_.size() && (text_[pos_] == '+' || text_[pos_] == '-')) ++pos_;
            if (!digits()) return Fail("a number without digits in its exponent");
        }
        value.kind = JsonValue::Kind::Number;
        value.text = std::string(text_.substr(start, pos_ - start));
        return value;
    }

    // Takes exactly four hex digits, four bits each: "00e9" gives 0xE9. On a bad digit pos_ has
    // already moved, but the string fails anyway.
    bool Hex4(unsigned& code) {
        if (pos_ + 4 > text_.size()) return false;
        code = 0;
        for (int i = 0; i < 4; ++i) {
            const char h = text_[pos_++];
            code <<= 4;
            if (h >= '0' && h <= '9') code |= static_cast<unsigned>(h - '0');
            else if (h >= 'a' && h <= 'f') code |= static_cast<unsigned>(h - 'a' + 10);
            else if (h >= 'A' && h <= 'F') code |= static_cast<unsigned>(h - 'A' + 10);
            else return false;
        }
        return true;
    }

    // Encodes one code point in one to four bytes by its range. For example, 0xE9 becomes 0xC3
    // 0xA9.
    static void AppendUtf8(std::string& out, unsigned code) {
        if (code < 0x80) {
            out += static_cast<char>(code);
        } else if (code < 0x800) {
            out += static_cast<char>(0xC0 | (code >> 6));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            out += static_cast<char>(0xE0 | (code >> 12));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (code >> 18));
            out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        }
    }

    // Entered with pos_ on the opening quote, and leaves it just past the closing one. Bytes of
    // 0x20 and above are copied unchanged, so UTF-8 in the text passes through as it is.
    bool String(std::string& out) {
        ++pos_;  // the opening quote
        for (;;) {
            if (pos_ >= text_.size()) return Fail("a string without its closing quote"), false;
            const char c = text_[pos_++];
            if (c == '"') return true;
            if (static_cast<unsigned char>(c) < 0x20) return Fail("a control character inside a string"), false;
            if (c != '\\') {
                out += c;
                continue;
            }
            if (pos_ >= text_.size()) return Fail("a string without its closing quote"), false;
            const char e = text_[pos_++];
            switch (e) {
            case '"': out += '"'; break;
            case '\\': out += '\\'; break;
            case '/': out += '/'; break;
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case 'u': {
                unsigned code = 0;
                if (!Hex4(code)) return Fail("a bad \\u escape"), false;
                if (code >= 0xD800 && code < 0xDC00) {
                    unsigned low = 0;
                    if (!Literal("\\u") || !Hex4(low) || low < 0xDC00 || low >= 0xE000)
                        return Fail("a lone surrogate in a \\u escape"), false;
                    code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
                } else if (code >= 0xDC00 && code < 0xE000) {
                    return Fail("a lone surrogate in a \\u escape"), false;
                }
                AppendUtf8(out, code);
                break;
            }
            default: return Fail(std::string("an unknown escape '\\") + e + "'"), false;
            }
        }
    }

    std::optional<JsonValue> Array(int depth, JsonValue value) {
        value.kind = JsonValue::Kind::Array;
        ++pos_;
        SkipBlanks();
        // An empty array is handled before the loop. This way a trailing comma, as in "[1,]",
        // reaches Value at the ']' and fails there.
        if (pos_ < text_.size() && text_[pos_] == ']') {
            ++pos_;
            return value;
        }
        for (;;) {
            SkipBlanks();
            std::optional<JsonValue> item = Value(depth + 1);
            if (!item) return std::nullopt;
            value.items.push_back(std::move(*item));
            SkipBlanks();
            if (pos_ < text_.size() && text_[pos_] == ',') {
                ++pos_;
                continue;
            }
            if (pos_ < text_.size() && text_[pos_] == ']') {
                ++pos_;
                return value;
            }
            return Fail("expected ',' or ']'");
        }
    }

    std::optional<JsonValue> Object(int depth, JsonValue value) {
        value.kind = JsonValue::Kind::Object;
        ++pos_;
        SkipBlanks();
        // An empty object is handled here, so that "{}" is not taken for a name that is missing
        // its quotes.
        if (pos_ < text_.size() && text_[pos_] == '}') {
            ++pos_;
            return value;
        }
        for (;;) {
            SkipBlanks();
            if (pos_ >= text_.size() || text_[pos_] != '"') return Fail("expected a name in quotes");
            std::string name;
            if (!String(name)) return std::nullopt;
            SkipBlanks();
            if (pos_ >= text_.size() || text_[pos_] != ':') return Fail("expected ':' after a name");
            ++pos_;
            SkipBlanks();
            std::optional<JsonValue> member = Value(depth + 1);
            if (!member) return std::nullopt;
            // Members stay in text order, and a repeated name is kept as many times as it appears.
            value.members.emplace_back(std::move(name), std::move(*member));
            SkipBlanks();
            if (pos_ < text_.size() && text_[pos_] == ',') {
                ++pos_;
                continue;
            }
            if (pos_ < text_.size() && text_[pos_] == '}') {
                ++pos_;
                return value;
            }
            return Fail("expected ',' or '}'");
        }
    }

    std::string_view text_;
    JsonError& error_;
    std::size_t pos_ = 0;
    int line_ = 1;
};

}  // namespace

const JsonValue* JsonValue::Find(std::string_view name) const {
    if (kind != Kind::Object) return nullptr;
    // Searches from the last member, so a name that appears twice yields its later value.
    for (auto it = members.rbegin(); it != members.rend(); ++it)
        if (it->first == name) return &it->second;
    return nullptr;
}

std::optional<double> JsonValue::Number() const {
    if (kind != Kind::Number) return std::nullopt;
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars reads without regard to locale. Out-of-range text such as "1e999" reports an
    // error and gives no value, and so does text that is not wholly consumed.
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) return std::nullopt;
    return value;
}

std::optional<std::int64_t> JsonValue::Integer() const {
    if (kind != Kind::Number) return std::nullopt;
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // "42" is read directly. "1e8" stops at the 'e' and falls through to the double path.
    if (error == std::errc() && end == text.data() + text.size()) return value;
    // 1e8 or 100000000.0: a whole number all the same, while a double holds it exactly.
    const std::optional<double> real = Number();
    // Only whole numbers up to 2^53 in magnitude are accepted here, so "1.5" and "1e20" give no
    // value.
    if (!real || std::trunc(*real) != *real || std::fabs(*real) > 9'007'199'254'740'992.0) return std::nullopt;
    return static_cast<std::int64_t>(*real);
}

std::optional<JsonValue> Parse_Json(std::string_view text, JsonError& error) {
    // The error is cleared so that Fail sees an empty message and records the first failure.
    error = JsonError{};
    // A UTF-8 byte-order mark is dropped before reading, so line numbers and positions start after
    // it.
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    return Reader(text, error).Document();
}

std::string Json_String(std::string_view value) {
    std::string out = "\"";
    for (const char c : value) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (static_cast<unsigned char>(c) < 0x20) {
                static constexpr char hex[] = "0123456789abcdef";
                out += "\\u00";
                out += hex[(c >> 4) & 0xF];
                out += hex[c & 0xF];
            } else {
                out += c;
            }
        }
    }
    return out + "\"";
}

std::string Json_Number(double value) {
    // JSON has no infinity or NaN, so those become null.
    if (!std::isfinite(value)) return "null";
    char text[32];
    // to_chars without a format gives the shortest text that reads back to the same double, for
    // example 0.1 as "0.1". That fits well within 32 characters.
    const auto end = std::to_chars(text, text + sizeof text, value).ptr;
    return std::string(text, end);
}

}  // namespace kestrane
