// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The text of SCPI program messages, without meaning: lines cut from a byte stream,
// lines cut into commands at ';', a command cut into its header and parameters, and a
// parameter read as a number with an optional unit, a word or a quoted string. Plain
// functions over text; nothing here knows a socket or a command.
#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrane::scpi {

// The SCPI error codes the program reports.
enum ErrorCode : int {
    kNoError = 0,
    kCommandError = -100,
    kSyntaxError = -102,
    kDataTypeError = -104,
    kParameterNotAllowed = -108,
    kMissingParameter = -109,
    kUndefinedHeader = -113,
    kInvalidSuffix = -131,
    kInitIgnored = -213,
    kSettingsConflict = -221,
    kDataOutOfRange = -222,
    kIllegalParameterValue = -224,
    kHardwareError = -240,
    kHardwareMissing = -241,
    kQueueOverflow = -350,
    kQueryInterrupted = -410,
    kQueryUnterminated = -420,
    kQueryDeadlocked = -430,
};

// The standard text of an error code: "Data out of range".
const char* ErrorText(int code);

// Cuts a byte stream into lines at LF, with one CR before the LF removed. A line longer
// than the limit is not kept: its bytes are dropped as they come and it comes out as a
// line marked too long, so memory stays bounded whatever a client sends.
class LineSplitter {
public:
    struct Line {
        std::string text;
        bool tooLong = false;
    };
    static constexpr std::size_t kMaxLineBytes = 4096;

    explicit LineSplitter(std::size_t maxLineBytes = kMaxLineBytes) : maxLineBytes_(maxLineBytes) {}

    void Append(std::string_view bytes);
    // The next complete line, if any.
    std::optional<Line> Next();
    bool Has_Line() const { return !lines_.empty(); }
    // Bytes held for the line not yet complete (at most the limit plus one CR).
    std::size_t Partial_Bytes() const { return partial_.size(); }

private:
    void Finish_Line();

    std::size_t maxLineBytes_;
    std::string partial_;
    bool discarding_ = false;
    std::deque<Line> lines_;
};

// The commands of one line, cut at ';' outside quotes; blanks around each are kept.
std::vector<std::string_view> Split_Commands(std::string_view line);

struct Parameter {
    enum class Kind { Number, Word, String };
    Kind kind = Kind::Word;
    // Number: the mantissa digits with sign and point ("-7.5"), the exponent written
    // with it, and the unit that follows it ("MHZ"), as typed.
    std::string mantissa;
    int exponent = 0;
    std::string unit;
    // Word: the characters as typed ("max").
    std::string word;
};

struct Command {
    bool common = false;                // "*IDN?": a common command, one mnemonic
    bool fromRoot = false;              // a leading ':'
    bool query = false;                 // a trailing '?'
    std::vector<std::string> mnemonics; // "SOUR", "FREQ"
    std::vector<Parameter> parameters;
};

// Reads one command (blanks around it allowed). kNoError, or kSyntaxError for a header
// or parameter that breaks the grammar, kDataTypeError for a kind of data that no
// command takes (block and non-decimal data).
int Parse_Command(std::string_view text, Command& command);

// The value of a number parameter scaled by 10^extraExponent, exactly as the decimal
// text would be read; infinite when it is beyond the double range.
double Number_Value(const Parameter& parameter, int extraExponent = 0);

// True when a word equals the mnemonic's short form (its upper-case letters, "FREQ" of
// "FREQuency") or its long form, in any case.
bool Mnemonic_Matches(std::string_view typed, std::string_view longForm);

}  // namespace kestrane::scpi
