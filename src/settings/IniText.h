// SPDX-License-Identifier: GPL-3.0-or-later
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
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrane {

// The value stored under section and key; no value when the section or the key is
// missing or the text holds a NUL byte. Walks the text once and keeps nothing.
std::optional<std::string> FindIniValue(std::string_view text, std::string_view section, std::string_view key);

// A settings text read once and kept for any number of look-ups, each answered as
// FindIniValue answers it. Building it walks the text once; it keeps the text plus
// 16 bytes per section header and per key line, and nothing for blank lines, comments
// or other text, so its size stays within a few times the text's whatever the lines
// hold. A text of 4 GiB or more is not a settings file: every look-up fails.
class IniSnapshot {
public:
    explicit IniSnapshot(std::string text);

    std::optional<std::string> Find(std::string_view section, std::string_view key) const;
    const std::string& Text() const { return text_; }

private:
    // A section header or a key line: the hash of its lower-case name (for a key, of
    // the section's and the key's names together), where the line starts, and where the
    // header of the section it belongs to starts. Sorted by hash, then by place.
    struct Entry {
        std::uint64_t hash;
        std::uint32_t line;
        std::uint32_t header;
        bool operator<(const Entry& other) const {
            return hash != other.hash ? hash < other.hash : line < other.line;
        }
    };

    std::string text_;
    bool usable_ = true;
    std::vector<Entry> sections_;
    std::vector<Entry> keys_;
};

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
