// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The settings file "Kestrane.ini": the start values (last frequency, frequency error,
// last level) carried from one run to the next, the instrument's four calibration
// factors, and the optional map of port numbers to devices. All access goes through the
// INI component.
//
// [LAST]
// LAST_FREQUENCY=2000000        Hz, read as a 32-bit integer, limited to the frequency range
// FREQUENCY_ERROR=0.00000       percent, single precision, limited to -0.1..0.1
// LAST_LEVEL=0.0                dBm, single precision, limited to the level range
// [CAL_FACTORS]                 read only, never written
// FCL_A=0.0073  FCL_B=0.0905  ACL_A=43.52  ACL_B=2807.57
// [PORTS]                       optional: COM1..COM16 = device path, empty = no such port
#include <cstdint>
#include <optional>
#include <string>

#include "instrument/InstrumentSettings.h"
#include "instrument/StartupValues.h"

namespace kestrane {

class IniComponent;
class UserDialogs;

class IniFile {
public:
    static constexpr const char* kFileName = "Kestrane.ini";
    static constexpr std::int32_t kFallbackFrequency = 2'000'000;

    // folderShownInMessage names, in the read-failure message, the folder in which the
    // file is looked for. Numbers are read and written with decimalSeparator.
    IniFile(IniComponent& component, InstrumentSettings& settings, UserDialogs& dialogs,
            std::string folderShownInMessage, char decimalSeparator);

    // Reads the start values and the calibration factors; installs the factors as the
    // working ones. Anything missing or unreadable shows one message and falls back to
    // the defaults, leaving the working factors alone.
    void Read_Ini_File();

    // Stores frequency, frequency error and level now in effect, together in one store
    // of the component. Fails silently.
    void Write_Ini_File();

    std::int32_t Ini_Last_Frequency() const { return iniLastFrequency_; }
    float Ini_Frequency_Error() const { return iniFrequencyError_; }
    float Ini_Last_Level() const { return iniLastLevel_; }
    float Ini_FCL_A() const { return iniFclA_; }
    float Ini_FCL_B() const { return iniFclB_; }
    float Ini_ACL_A() const { return iniAclA_; }
    float Ini_ACL_B() const { return iniAclB_; }

    // The values that Apply_Startup_Settings programs the instrument with.
    StartupValues Startup_Values() const;

    // The device of serial port n from the section [PORTS] (key "COM<n>"): no value
    // when the file, the section or the key is missing; the text, possibly empty,
    // otherwise.
    std::optional<std::string> Port_Device(int port) const;

    // The read-failure message for a given folder.
    static std::string Failure_Message(const std::string& folder);

private:
    void Read_Values();
    std::string Value_Text(const char* section, const char* key) const;
    double Number(const std::string& text) const;

    IniComponent& component_;
    InstrumentSettings& settings_;
    UserDialogs& dialogs_;
    std::string folderShownInMessage_;
    char decimalSeparator_;

    std::int32_t iniLastFrequency_ = 0;
    float iniFrequencyError_ = 0;
    float iniLastLevel_ = 0;
    float iniFclA_ = 0, iniFclB_ = 0, iniAclA_ = 0, iniAclB_ = 0;
};

}  // namespace kestrane
