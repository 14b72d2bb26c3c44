#pragma once
// The text of a settings file, read and edited the way Windows profile files are:
//  - a section starts at a line "[name]"; a key line is "name=value";
//  - section and key names match without regard to ASCII case, and blanks around
//    names and values do not count;
//  - the first section of a name is the one that counts, and in it the first key;
//  - every other line (comments, blank lines, text without '=') is ignored;
//  - a value in matching single or double quotes is read without them;
//  - a UTF-8 byte-order mark at the start is skipped; a text with a NUL byte is not a
//    settings file at all.
// Editing changes the one value text and keeps every other byte of the file.
#include <optional>
#include <string>
#include <string_view>

namespace kestrane {

// The value stored under section and key; no value when the section or the key is
// missing or the text holds a NUL byte.
std::optional<std::string> FindIniValue(std::string_view text, std::string_view section, std::string_view key);

// The text with the value stored under section and key:
//  - an existing key keeps its line; only the value text between the blanks after '='
//    and the end of the line changes (the name's spelling, the blanks and the line end
//    stay as they were);
//  - a missing key is added as "key=value" after the last key line of its section
//    (so blank lines and comments that end the section stay below it), or right after
//    the section's header when it has no keys;
//  - a missing section is added at the end, after a blank line.
// New lines end as the file's first line does (CRLF or LF; LF for a file without one).
// No value when the text holds a NUL byte, or the section, key or value cannot be
// stored as given: a line break or NUL anywhere, an empty name, blanks around a name,
// ']' in the section name, '=' in the key name, or a key name that would read as a
// section header or a comment.
std::optional<std::string> SetIniValue(std::string_view text, std::string_view section, std::string_view key,
                                       std::string_view value);

}  // namespace kestrane
