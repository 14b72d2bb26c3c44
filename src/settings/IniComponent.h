// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The INI component: reads and stores one value text of a settings file by file name,
// section and key. IniFile goes through it and never opens the file itself, so tests
// can put a fake in its place.
#include <optional>
#include <string>
#include <utility>
#include <vector>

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

    // Stores several values of one section, in the given order, as Set_Value would one
    // after the other. A component that can store them together does so in one step, so
    // that the file holds either all of them or none; this plain form stops at the first
    // value that cannot be stored, leaving the ones before it stored. False when not all
    // were stored.
    using KeyValues = std::vector<std::pair<std::string, std::string>>;
    virtual bool Set_Values(const std::string& fileName, const std::string& section, const KeyValues& values) {
        for (const auto& [key, value] : values)
            if (!Set_Value(fileName, section, key, value)) return false;
        return true;
    }
};

}  // namespace kestrane
