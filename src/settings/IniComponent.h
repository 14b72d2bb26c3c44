#pragma once
// The INI component: reads and stores one value text of a settings file by file name,
// section and key. IniFile goes through it and never opens the file itself, so tests
// can put a fake in its place.
#include <optional>
#include <string>

namespace kestrane {

class IniComponent {
public:
    virtual ~IniComponent() = default;

    // The value text stored under section and key of the named file, blanks around it
    // removed. No value when the file, the section or the key is missing, or when the
    // file cannot be read.
    virtual std::optional<std::string> Get_Value(const std::string& fileName, const std::string& section,
                                                 const std::string& key) = 0;

    // Stores the value text under section and key, replacing the one stored there and
    // adding the key, the section or the file when missing. False when nothing could be
    // stored; the file is then as it was.
    virtual bool Set_Value(const std::string& fileName, const std::string& section, const std::string& key,
                           const std::string& value) = 0;
};

}  // namespace kestrane
