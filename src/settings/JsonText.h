// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// JSON text read into a tree that remembers the line of every value, so that a settings
// file can be faulted by its line, and the pieces to write JSON text back. Numbers keep
// their text and are read with std::from_chars, whatever the C locale. Strict JSON
// (RFC 8259): no comments, no trailing commas; nesting deeper than 64 levels is refused.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kestrane {

struct JsonValue {
    enum class Kind { Null, Bool, Number, String, Array, Object };
    Kind kind = Kind::Null;
    int line = 1;
    bool boolean = false;
    std::string text;  // a number's text, or a string's value
    std::vector<JsonValue> items;
    std::vector<std::pair<std::string, JsonValue>> members;

    // The member of an object with that name (the last one, as most readers take it).
    const JsonValue* Find(std::string_view name) const;
    std::optional<double> Number() const;
    std::optional<std::int64_t> Integer() const;  // a whole number, however written (1e8 too)
};

struct JsonError {
    int line = 0;
    std::string what;
};

// The value of a whole JSON text, or nothing with the line and the reason in `error`.
std::optional<JsonValue> Parse_Json(std::string_view text, JsonError& error);

// A string as a JSON string literal, quotes included.
std::string Json_String(std::string_view value);
// A double as the shortest JSON number that reads back as the same double.
std::string Json_Number(double value);

}  // namespace kestrane
