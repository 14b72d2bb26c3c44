// SPDX-License-Identifier: GPL-3.0-or-later
#include "remote/ScpiSyntax.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace kestrane::scpi {

namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}
bool IsLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}
// ASCII letters only; every other byte is returned unchanged.
char Upper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

std::string_view Trim(std::string_view text) {
    while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
    return text;
}

// Cuts text at `separator` outside single or double quotes (a doubled quote inside
// quotes stands for itself and needs no care: it closes and reopens).
std::vector<std::string_view> SplitOutsideQuotes(std::string_view text, char separator) {
    // n separators outside quotes give n + 1 parts, so empty text gives one empty part, and an
    // unclosed quote hides every separator after it.
    std::vector<std::string_view> parts;
    char quote = 0;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quote != 0) {
            // Only the quote that opened closes; the other kind inside it is plain text.
            if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == separator) {
            parts.push_back(text.substr(start, i - start));
            start = i + 1;
        }
    }
    // The last part is pushed even when empty: "a;" gives "a" and "".
    parts.push_back(text.substr(start));
    return parts;
}

// A mnemonic: a letter, then letters, digits or underscores. Returns its length.
std::size_t MnemonicLength(std::string_view text) {
    if (text.empty() || !IsLetter(text.front())) return 0;
    std::size_t n = 1;
    while (n < text.size() && (IsLetter(text[n]) || IsDigit(text[n]) || text[n] == '_')) ++n;
    return n;
}

// Text must not be empty, as text[0] is read; ParseParameter checks this. On an error the
// parameter may already hold some fields.
int ParseNumber(std::string_view text, Parameter& parameter) {
    std::size_t i = 0;
    if (text[i] == '+' || text[i] == '-') ++i;
    std::size_t digits = 0;
    while (i < text.size() && IsDigit(text[i])) ++i, ++digits;
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && IsDigit(text[i])) ++i, ++digits;
    }
    // A sign or a point with no digit, as "+" or "-.", is a syntax error.
    if (digits == 0) return kSyntaxError;
    parameter.kind = Parameter::Kind::Number;
    // A leading '+' is dropped and a '-' kept: "+7.5" is stored as "7.5", "-7.5" as "-7.5".
    parameter.mantissa.assign(text.substr(text.front() == '+' ? 1 : 0, i - (text.front() == '+' ? 1 : 0)));

    // An exponent is an E directly followed by a sign or a digit; any other letter
    // starts the unit.
    if (i + 1 < text.size() && (text[i] == 'e' || text[i] == 'E') &&
        (IsDigit(text[i + 1]) || text[i + 1] == '+' || text[i + 1] == '-')) {
        // "1E3" reads exponent 3; "1E" at the end, or "1EHZ", has no exponent and the letters
        // become the unit; "1E+" is a syntax error below.
        ++i;
        bool negative = false;
        if (text[i] == '+' || text[i] == '-') negative = text[i++] == '-';
        if (i >= text.size() || !IsDigit(text[i])) return kSyntaxError;
        long exponent = 0;
        // Far beyond any double; kept from overflowing whatever the digit count.
        constexpr long kExponentCap = 100'000;
        while (i < text.size() && IsDigit(text[i])) {
            // The cap is applied at each digit, so exponent stays at most 100000 and exponent * 10
            // + 9 at most 1000009, which fits any long.
            exponent = std::min(exponent * 10 + (text[i] - '0'), kExponentCap);
            ++i;
        }
        parameter.exponent = static_cast<int>(negative ? -exponent : exponent);
    }
    while (i < text.size() && IsBlank(text[i])) ++i;
    const std::size_t unitStart = i;
    while (i < text.size() && IsLetter(text[i])) ++i;
    if (i != text.size()) return kSyntaxError;
    // Empty when no unit follows.
    parameter.unit.assign(text.substr(unitStart));
    return kNoError;
}

int ParseParameter(std::string_view text, Parameter& parameter) {
    if (text.empty()) return kSyntaxError;
    const char first = text.front();
    if (first == '"' || first == '\'') {
        // A quoted string, a doubled quote standing for one; nothing may follow it.
        std::size_t i = 1;
        for (;;) {
            // A string with no closing quote is a syntax error.
            if (i >= text.size()) return kSyntaxError;
            if (text[i] == first) {
                if (i + 1 < text.size() && text[i + 1] == first) {
                    i += 2;
                    continue;
                }
                break;
            }
            ++i;
        }
        // The closing quote must be the last character, so "'a'b" fails; only the kind is
        // recorded, not the string's text.
        if (i + 1 != text.size()) return kSyntaxError;
        parameter.kind = Parameter::Kind::String;
        return kNoError;
    }
    if (first == '#') return kDataTypeError;  // block or non-decimal data: no command takes it
    // A leading point also starts a number, as ".5".
    if (IsDigit(first) || first == '+' || first == '-' || first == '.') return ParseNumber(text, parameter);
    const std::size_t length = MnemonicLength(text);
    // The whole parameter must be one mnemonic: "MAX" is a word, "MAX-1" a syntax error.
    if (length == 0 || length != text.size()) return kSyntaxError;
    parameter.kind = Parameter::Kind::Word;
    parameter.word.assign(text);
    return kNoError;
}

}  // namespace

// An unknown code reads as "Command error", the same text as -100.
const char* ErrorText(int code) {
    switch (code) {
        case kNoError: return "No error";
        case kCommandError: return "Command error";
        case kSyntaxError: return "Syntax error";
        case kDataTypeError: return "Data type error";
        case kParameterNotAllowed: return "Parameter not allowed";
        case kMissingParameter: return "Missing parameter";
        case kUndefinedHeader: return "Undefined header";
        case kInvalidSuffix: return "Invalid suffix";
        case kInitIgnored: return "Init ignored";
        case kSettingsConflict: return "Settings conflict";
        case kDataOutOfRange: return "Data out of range";
        case kIllegalParameterValue: return "Illegal parameter value";
        case kHardwareError: return "Hardware error";
        case kHardwareMissing: return "Hardware missing";
        case kQueueOverflow: return "Queue overflow";
        case kQueryInterrupted: return "Query INTERRUPTED";
        case kQueryUnterminated: return "Query UNTERMINATED";
        case kQueryDeadlocked: return "Query DEADLOCKED";
        default: return "Command error";
    }
}

// Each LF ends a line; bytes after the last LF stay in partial_ (or keep being discarded) until a
// later Append brings their LF.
void LineSplitter::Append(std::string_view bytes) {
    while (!bytes.empty()) {
        const std::size_t end = bytes.find('\n');
        const std::string_view piece = bytes.substr(0, end);
        if (!discarding_) {
            // One byte over the limit may be the CR of a CR LF.
            if (partial_.size() + piece.size() > maxLineBytes_ + 1) {
                discarding_ = true;
                partial_.clear();
                // Gives the memory back, so a long line holds nothing while it is dropped.
                partial_.shrink_to_fit();
            } else {
                partial_.append(piece);
            }
        }
        if (end == std::string_view::npos) return;
        Finish_Line();
        bytes.remove_prefix(end + 1);
    }
}

void LineSplitter::Finish_Line() {
    Line line;
    if (discarding_) {
        line.tooLong = true;
        discarding_ = false;
    } else {
        // The CR is removed before the length check: 4096 bytes plus CR pass, while 4097 other
        // bytes come out too long though never discarded. A bare LF gives an empty line.
        if (!partial_.empty() && partial_.back() == '\r') partial_.pop_back();
        line.tooLong = partial_.size() > maxLineBytes_;
        if (!line.tooLong) line.text = std::move(partial_);
    }
    // Brings partial_ back to empty after the move above, whatever the moved-from string holds.
    partial_.clear();
    lines_.push_back(std::move(line));
}

// Lines come out in the order their LFs arrived.
std::optional<LineSplitter::Line> LineSplitter::Next() {
    if (lines_.empty()) return std::nullopt;
    Line line = std::move(lines_.front());
    lines_.pop_front();
    return line;
}

std::vector<std::string_view> Split_Commands(std::string_view line) {
    return SplitOutsideQuotes(line, ';');
}

int Parse_Command(std::string_view text, Command& command) {
    // Reset first, so no field of an earlier command survives; on an error the command holds
    // whatever was read up to it.
    command = Command{};
    text = Trim(text);
    std::size_t i = 0;
    // "*IDN?" gives common, the one mnemonic "IDN" and query; a common header takes no ':' path.
    if (i < text.size() && text[i] == '*') {
        command.common = true;
        ++i;
        const std::size_t n = MnemonicLength(text.substr(i));
        if (n == 0) return kSyntaxError;
        command.mnemonics.emplace_back(text.substr(i, n));
        i += n;
    } else {
        if (i < text.size() && text[i] == ':') {
            command.fromRoot = true;
            ++i;
        }
        for (;;) {
            const std::size_t n = MnemonicLength(text.substr(i));
            // Empty text, a trailing ':' ("SOUR:") or a doubled "::" is a syntax error.
            if (n == 0) return kSyntaxError;
            command.mnemonics.emplace_back(text.substr(i, n));
            i += n;
            if (i < text.size() && text[i] == ':') {
                ++i;
                continue;
            }
            break;
        }
    }
    if (i < text.size() && text[i] == '?') {
        command.query = true;
        ++i;
    }
    if (i == text.size()) return kNoError;
    // The header must end at a blank: "FREQ,1" is a syntax error.
    if (!IsBlank(text[i])) return kSyntaxError;
    // Parameters are cut at commas outside quotes; a trailing comma leaves an empty part, which
    // ParseParameter refuses.
    for (std::string_view part : SplitOutsideQuotes(Trim(text.substr(i)), ',')) {
        Parameter parameter;
        if (const int error = ParseParameter(Trim(part), parameter); error != kNoError) return error;
        command.parameters.push_back(std::move(parameter));
    }
    return kNoError;
}

double Number_Value(const Parameter& parameter, int extraExponent) {
    const bool negative = !parameter.mantissa.empty() && parameter.mantissa.front() == '-';
    const long exponent = static_cast<long>(parameter.exponent) + extraExponent;
    // The decimal text is read once, with the scale in its exponent, so that
    // "123.4567895 MHZ" is exactly 123456789.5 Hz.
    std::string text = parameter.mantissa + "e" + std::to_string(exponent);
    double value = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    // Beyond the double range: a negative exponent gives a zero, a positive one an infinity, each
    // with the mantissa's sign.
    if (result.ec == std::errc::result_out_of_range) {
        if (exponent < 0) return negative ? -0.0 : 0.0;
        return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
    }
    return value;
}

bool Mnemonic_Matches(std::string_view typed, std::string_view longForm) {
    std::size_t shortLength = 0;
    // The short form is every character before the first lower-case letter: "FREQ" of "FREQuency";
    // an all upper-case long form is its own short form.
    while (shortLength < longForm.size() && !(longForm[shortLength] >= 'a' && longForm[shortLength] <= 'z'))
        ++shortLength;
    const auto equal = [typed](std::string_view form) {
        if (typed.size() != form.size()) return false;
        for (std::size_t i = 0; i < typed.size(); ++i)
            if (Upper(typed[i]) != Upper(form[i])) return false;
        return true;
    };
    // Only the short or the whole long form match, so "freq" and "FREQUENCY" match "FREQuency",
    // but "FREQU" does not.
    return equal(longForm.substr(0, shortLength)) || equal(longForm);
}

}  // namespace kestrane::scpi
