// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/IniFile.h"

#include <cmath>

#include "common/NumberText.h"
#include "common/Numbers.h"
#include "common/RuntimeError.h"
#include "common/UserDialogs.h"
#include "settings/IniComponent.h"

namespace kestrane {

namespace {

constexpr const char* kSectionLast = "LAST";
constexpr const char* kSectionCalFactors = "CAL_FACTORS";
constexpr const char* kSectionPorts = "PORTS";
constexpr const char* kFailureTitle = "Ini File Readin Error";

// A value that is missing, not a number or out of range of its target ends the read.
struct ReadFailure {};

// A single-precision value from a number read from the file. Infinity (a text such as
// "1e400") is out of range just like a finite value beyond the single range.
float ToSingleValue(double value) {
    if (!std::isfinite(value)) throw ReadFailure{};
    return ToSingle(value);
}

}  // namespace

IniFile::IniFile(IniComponent& component, InstrumentSettings& settings, UserDialogs& dialogs,
                 std::string folderShownInMessage, char decimalSeparator)
    : component_(component),
      settings_(settings),
      dialogs_(dialogs),
      folderShownInMessage_(std::move(folderShownInMessage)),
      decimalSeparator_(decimalSeparator) {}

std::string IniFile::Failure_Message(const std::string& folder) {
    return std::string("Make sure that the file '") + kFileName + "' is located in the '" + folder +
           "' directory. If it is there already then it is damaged, replace it with a fresh copy. "
           "The program will continue using defaults.";
}

std::string IniFile::Value_Text(const char* section, const char* key) const {
    std::optional<std::string> text = component_.Get_Value(kFileName, section, key);
    if (!text) throw ReadFailure{};
    return *text;
}

// Parsing never yields NaN ("nan" is not a number), so every value that gets through
// is an ordinary number or an infinity, which the conversions reject.
double IniFile::Number(const std::string& text) const {
    std::optional<double> value = ParseNumber(text, decimalSeparator_);
    if (!value || std::isnan(*value)) throw ReadFailure{};
    return *value;
}

void IniFile::Read_Values() {
    iniLastFrequency_ = ToInt32(Number(Value_Text(kSectionLast, "LAST_FREQUENCY")));
    iniLastFrequency_ = InstrumentSettings::Clamp_Frequency(iniLastFrequency_);

    iniFrequencyError_ = ToSingleValue(Number(Value_Text(kSectionLast, "FREQUENCY_ERROR")));
    // Single-precision limits and comparisons: a value read as exactly 0.1 stays.
    if (iniFrequencyError_ > 0.1f) iniFrequencyError_ = 0.1f;
    if (iniFrequencyError_ < -0.1f) iniFrequencyError_ = -0.1f;

    iniLastLevel_ = ToSingleValue(Number(Value_Text(kSectionLast, "LAST_LEVEL")));
    iniLastLevel_ = InstrumentSettings::Clamp_Level(iniLastLevel_);

    iniFclA_ = ToSingleValue(Number(Value_Text(kSectionCalFactors, "FCL_A")));
    iniFclB_ = ToSingleValue(Number(Value_Text(kSectionCalFactors, "FCL_B")));
    iniAclA_ = ToSingleValue(Number(Value_Text(kSectionCalFactors, "ACL_A")));
    iniAclB_ = ToSingleValue(Number(Value_Text(kSectionCalFactors, "ACL_B")));

    settings_.Set_Cal_Factors(iniFclA_, iniFclB_, iniAclA_, iniAclB_);
}

void IniFile::Read_Ini_File() {
    try {
        Read_Values();
        return;
    } catch (const ReadFailure&) {
    } catch (const RuntimeError&) {  // a number out of range of its target
    }
    dialogs_.ShowMessage(Failure_Message(folderShownInMessage_), kFailureTitle, MessageIcon::Information);
    // Whatever was read before the failure is dropped; the working factors keep the
    // defaults they already hold.
    iniLastFrequency_ = kFallbackFrequency;
    iniFrequencyError_ = 0;
    iniLastLevel_ = 0;
    iniFclA_ = InstrumentSettings::kDefaultFCL_A;
    iniFclB_ = InstrumentSettings::kDefaultFCL_B;
    iniAclA_ = InstrumentSettings::kDefaultACL_A;
    iniAclB_ = InstrumentSettings::kDefaultACL_B;
}

void IniFile::Write_Ini_File() {
    const std::string frequency = FormatNumber(settings_.Get_Frequency(), "0", decimalSeparator_);
    // The single value itself, widened exactly: 0.05f gives "0.05000".
    const std::string error =
        FormatNumber(static_cast<double>(settings_.Get_Frequency_Error()), "0.00000", decimalSeparator_);
    const std::string level = FormatNumber(static_cast<double>(settings_.Get_Level()), "0.0", decimalSeparator_);
    // One store of the three values: the file never holds a frequency of one run with
    // the level of another.
    component_.Set_Values(kFileName, kSectionLast,
                          {{"LAST_FREQUENCY", frequency}, {"FREQUENCY_ERROR", error}, {"LAST_LEVEL", level}});
}

StartupValues IniFile::Startup_Values() const {
    return StartupValues{iniLastFrequency_, iniFrequencyError_, iniLastLevel_};
}

std::optional<std::string> IniFile::Port_Device(int port) const {
    return component_.Get_Value(kFileName, kSectionPorts, "COM" + PlainText(port));
}

}  // namespace kestrane
