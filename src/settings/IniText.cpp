// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/IniText.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace kestrane {

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr std::size_t kNone = std::string_view::npos;

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view Trim(std::string_view s) {
    while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
    return s;
}

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (Lower(a[i]) != Lower(b[i])) return false;
    return true;
}

enum class LineKind { Other, Section, Key };

// One line of the file. Offsets are into the whole text; [begin, textEnd) is the line
// without its line break, [begin, end) the line with it.
struct Line {
    std::size_t begin = 0, textEnd = 0, end = 0;
    LineKind kind = LineKind::Other;
    std::string_view name;                      // section or key name, trimmed
    std::size_t valueBegin = 0, valueEnd = 0;   // key lines: the value text, trimmed
};

Line Classify(std::string_view text, std::size_t begin, std::size_t textEnd, std::size_t end) {
    Line line;
    line.begin = begin;
    line.textEnd = textEnd;
    line.end = end;
    std::string_view content = Trim(text.substr(begin, textEnd - begin));
    if (content.empty() || content.front() == ';' || content.front() == '#') return line;
    if (content.front() == '[') {
        std::size_t close = content.find(']');
        if (close != kNone) {
            line.kind = LineKind::Section;
            line.name = Trim(content.substr(1, close - 1));
        }
        return line;
    }
    std::size_t equals = text.substr(begin, textEnd - begin).find('=');
    if (equals == kNone) return line;
    equals += begin;
    line.kind = LineKind::Key;
    line.name = Trim(text.substr(begin, equals - begin));
    std::size_t valueBegin = equals + 1, valueEnd = textEnd;
    while (valueBegin < valueEnd && IsBlank(text[valueBegin])) ++valueBegin;
    while (valueEnd > valueBegin && IsBlank(text[valueEnd - 1])) --valueEnd;
    line.valueBegin = valueBegin;
    line.valueEnd = valueEnd;
    return line;
}

// From begin, past every line that holds only blanks: the start of the next line that
// holds something, or the end of the text. Runs of empty LF or CRLF lines are passed
// eight bytes at a time.
std::size_t SkipBlankLines(std::string_view text, std::size_t begin) {
    constexpr std::uint64_t kLf = 0x0A0A0A0A0A0A0A0Aull, kCrLf = 0x0A0D0A0D0A0D0A0Dull;
    const char* data = text.data();
    std::size_t p = begin, lineStart = begin;
    for (;;) {
        std::uint64_t word;
        while (p + 8 <= text.size() && (std::memcpy(&word, data + p, 8), word == kLf || word == kCrLf)) {
            p += 8;
            lineStart = p;  // both words end with a line feed
        }
        if (p >= text.size()) return text.size();
        if (data[p] == '\n') {
            lineStart = ++p;
        } else if (IsBlank(data[p])) {
            ++p;
        } else {
            return lineStart;
        }
    }
}

// Calls visit(line) for every line of the text that holds something (lines of blanks
// alone are never of interest), in order, until it returns false. Nothing is kept
// between lines.
template <class Visit>
void ForEachLine(std::string_view text, Visit&& visit) {
    std::size_t begin = text.starts_with(kByteOrderMark) ? kByteOrderMark.size() : 0;
    for (;;) {
        begin = SkipBlankLines(text, begin);
        if (begin >= text.size()) return;
        const void* found = std::memchr(text.data() + begin, '\n', text.size() - begin);
        std::size_t newline = found ? static_cast<std::size_t>(static_cast<const char*>(found) - text.data()) : kNone;
        std::size_t end = newline == kNone ? text.size() : newline + 1;
        std::size_t textEnd = newline == kNone ? text.size() : newline;
        if (textEnd > begin && text[textEnd - 1] == '\r') --textEnd;
        if (!visit(Classify(text, begin, textEnd, end))) return;
        begin = end;
    }
}

// The line that starts at begin.
Line LineAt(std::string_view text, std::size_t begin) {
    std::size_t newline = text.find('\n', begin);
    std::size_t end = newline == kNone ? text.size() : newline + 1;
    std::size_t textEnd = newline == kNone ? text.size() : newline;
    if (textEnd > begin && text[textEnd - 1] == '\r') --textEnd;
    return Classify(text, begin, textEnd, end);
}

// The value of a key line; a value in matching quotes loses them.
std::string ValueOf(std::string_view text, const Line& line) {
    std::string_view value = text.substr(line.valueBegin, line.valueEnd - line.valueBegin);
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        value = value.substr(1, value.size() - 2);
    return std::string(value);
}

// Where a section and a key stand in the file.
struct Place {
    std::optional<Line> header;    // the section's header
    std::optional<Line> lastKey;   // last key line of the section
    std::optional<Line> key;       // the key's line
};

Place Locate(std::string_view text, std::string_view section, std::string_view key) {
    Place place;
    ForEachLine(text, [&](const Line& line) {
        if (line.kind == LineKind::Section) {
            if (place.header) return false;  // only the first section of the name counts
            if (SameName(line.name, section)) place.header = line;
        } else if (line.kind == LineKind::Key && place.header) {
            place.lastKey = line;
            if (!place.key && SameName(line.name, key)) place.key = line;
        }
        return true;
    });
    return place;
}

// The file's last line; none for a text without lines (empty, or a BOM alone).
std::optional<Line> LastLine(std::string_view text) {
    const std::size_t first = text.starts_with(kByteOrderMark) ? kByteOrderMark.size() : 0;
    if (text.size() <= first) return std::nullopt;
    std::size_t end = text.size();
    if (text[end - 1] == '\n') --end;  // the last line's own line break
    std::size_t before = end > first ? text.rfind('\n', end - 1) : kNone;
    return LineAt(text, before == kNone || before < first ? first : before + 1);
}

// FNV-1a over the lower-case bytes of a name, continuing from a given state.
constexpr std::uint64_t kHashStart = 14695981039346656037ull;
std::uint64_t HashName(std::uint64_t hash, std::string_view name) {
    for (char c : name) {
        hash ^= static_cast<unsigned char>(Lower(c));
        hash *= 1099511628211ull;
    }
    return hash;
}
// A key's hash: the section's, a separator, then the key's name.
std::uint64_t HashKey(std::uint64_t sectionHash, std::string_view key) {
    return HashName((sectionHash ^ 0x1FFu) * 1099511628211ull, key);
}

bool HoldsLineBreakOrNul(std::string_view s) { return s.find_first_of(std::string_view("\r\n\0", 3)) != kNone; }

bool IsStorableName(std::string_view name) {
    return !name.empty() && Trim(name).size() == name.size() && !HoldsLineBreakOrNul(name);
}

}  // namespace

std::optional<std::string> FindIniValue(std::string_view text, std::string_view section, std::string_view key) {
    if (text.find('\0') != kNone) return std::nullopt;
    Place place = Locate(text, Trim(section), Trim(key));
    if (!place.key) return std::nullopt;
    return ValueOf(text, *place.key);
}

IniSnapshot::IniSnapshot(std::string text) : text_(std::move(text)) {
    if (text_.size() >= std::numeric_limits<std::uint32_t>::max() || text_.find('\0') != kNone) {
        usable_ = false;
        return;
    }
    std::uint64_t sectionHash = 0;
    std::uint32_t header = 0;
    bool inSection = false;
    ForEachLine(text_, [&](const Line& line) {
        if (line.kind == LineKind::Section) {
            sectionHash = HashName(kHashStart, line.name);
            header = static_cast<std::uint32_t>(line.begin);
            inSection = true;
            sections_.push_back({sectionHash, header, header});
        } else if (line.kind == LineKind::Key && inSection) {
            keys_.push_back({HashKey(sectionHash, line.name), static_cast<std::uint32_t>(line.begin), header});
        }
        return true;
    });
    std::sort(sections_.begin(), sections_.end());
    std::sort(keys_.begin(), keys_.end());
    sections_.shrink_to_fit();
    keys_.shrink_to_fit();
}

std::optional<std::string> IniSnapshot::Find(std::string_view section, std::string_view key) const {
    if (!usable_) return std::nullopt;
    section = Trim(section);
    key = Trim(key);
    // The first section of the name: the first entry of its hash whose name matches.
    const std::uint64_t sectionHash = HashName(kHashStart, section);
    std::optional<std::uint32_t> header;
    for (auto it = std::lower_bound(sections_.begin(), sections_.end(), Entry{sectionHash, 0, 0});
         it != sections_.end() && it->hash == sectionHash && !header; ++it)
        if (SameName(LineAt(text_, it->line).name, section)) header = it->line;
    if (!header) return std::nullopt;
    // The first key of the name in that section.
    const std::uint64_t keyHash = HashKey(sectionHash, key);
    for (auto it = std::lower_bound(keys_.begin(), keys_.end(), Entry{keyHash, 0, 0});
         it != keys_.end() && it->hash == keyHash; ++it) {
        if (it->header != *header) continue;
        Line line = LineAt(text_, it->line);
        if (SameName(line.name, key)) return ValueOf(text_, line);
    }
    return std::nullopt;
}

std::optional<std::string> SetIniValue(std::string_view text, std::string_view section, std::string_view key,
                                       std::string_view value) {
    if (text.find('\0') != kNone) return std::nullopt;
    if (!IsStorableName(section) || section.find(']') != kNone) return std::nullopt;
    if (!IsStorableName(key) || key.find('=') != kNone || key.front() == '[' || key.front() == ';' ||
        key.front() == '#')
        return std::nullopt;
    if (HoldsLineBreakOrNul(value)) return std::nullopt;

    Place place = Locate(text, section, key);
    std::string result(text);

    if (place.key) {
        const Line& line = *place.key;
        result.replace(line.valueBegin, line.valueEnd - line.valueBegin, value);
        return result;
    }

    std::size_t firstBreak = text.find('\n');
    std::string_view lineBreak = firstBreak != kNone && firstBreak > 0 && text[firstBreak - 1] == '\r' ? "\r\n" : "\n";
    std::string keyLine = std::string(key) + "=" + std::string(value);

    if (place.header) {
        const Line& after = place.lastKey ? *place.lastKey : *place.header;
        if (text[after.end - 1] == '\n')
            result.insert(after.end, keyLine + std::string(lineBreak));
        else  // the last line of a file that does not end in a line break
            result.insert(after.end, std::string(lineBreak) + keyLine);
        return result;
    }

    if (std::optional<Line> last = LastLine(text)) {
        if (!text.ends_with('\n')) result += lineBreak;
        if (Trim(text.substr(last->begin, last->textEnd - last->begin)).size() > 0)
            result += lineBreak;  // a blank line before the new section
    }
    result += "[" + std::string(section) + "]" + std::string(lineBreak) + keyLine + std::string(lineBreak);
    return result;
}

}  // namespace kestrane
