#include "settings/IniText.h"

#include <vector>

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

std::vector<Line> SplitLines(std::string_view text) {
    std::vector<Line> lines;
    std::size_t begin = text.starts_with(kByteOrderMark) ? kByteOrderMark.size() : 0;
    while (begin < text.size()) {
        std::size_t newline = text.find('\n', begin);
        std::size_t end = newline == kNone ? text.size() : newline + 1;
        std::size_t textEnd = newline == kNone ? text.size() : newline;
        if (textEnd > begin && text[textEnd - 1] == '\r') --textEnd;
        lines.push_back(Classify(text, begin, textEnd, end));
        begin = end;
    }
    return lines;
}

// Where a section and a key stand in the file.
struct Place {
    std::size_t header = kNone;    // line of the section's header
    std::size_t lastKey = kNone;   // last key line of the section
    std::size_t key = kNone;       // line of the key
};

Place Locate(const std::vector<Line>& lines, std::string_view section, std::string_view key) {
    Place place;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const Line& line = lines[i];
        if (line.kind == LineKind::Section) {
            if (place.header != kNone) break;  // only the first section of the name counts
            if (SameName(line.name, section)) place.header = i;
        } else if (line.kind == LineKind::Key && place.header != kNone) {
            place.lastKey = i;
            if (place.key == kNone && SameName(line.name, key)) place.key = i;
        }
    }
    return place;
}

bool HoldsLineBreakOrNul(std::string_view s) { return s.find_first_of(std::string_view("\r\n\0", 3)) != kNone; }

bool IsStorableName(std::string_view name) {
    return !name.empty() && Trim(name).size() == name.size() && !HoldsLineBreakOrNul(name);
}

}  // namespace

std::optional<std::string> FindIniValue(std::string_view text, std::string_view section, std::string_view key) {
    if (text.find('\0') != kNone) return std::nullopt;
    std::vector<Line> lines = SplitLines(text);
    Place place = Locate(lines, Trim(section), Trim(key));
    if (place.key == kNone) return std::nullopt;
    const Line& line = lines[place.key];
    std::string_view value = text.substr(line.valueBegin, line.valueEnd - line.valueBegin);
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        value = value.substr(1, value.size() - 2);
    return std::string(value);
}

std::optional<std::string> SetIniValue(std::string_view text, std::string_view section, std::string_view key,
                                       std::string_view value) {
    if (text.find('\0') != kNone) return std::nullopt;
    if (!IsStorableName(section) || section.find(']') != kNone) return std::nullopt;
    if (!IsStorableName(key) || key.find('=') != kNone || key.front() == '[' || key.front() == ';' ||
        key.front() == '#')
        return std::nullopt;
    if (HoldsLineBreakOrNul(value)) return std::nullopt;

    std::vector<Line> lines = SplitLines(text);
    Place place = Locate(lines, section, key);
    std::string result(text);

    if (place.key != kNone) {
        const Line& line = lines[place.key];
        result.replace(line.valueBegin, line.valueEnd - line.valueBegin, value);
        return result;
    }

    std::size_t firstBreak = text.find('\n');
    std::string_view lineBreak = firstBreak != kNone && firstBreak > 0 && text[firstBreak - 1] == '\r' ? "\r\n" : "\n";
    std::string keyLine = std::string(key) + "=" + std::string(value);

    if (place.header != kNone) {
        const Line& after = lines[place.lastKey != kNone ? place.lastKey : place.header];
        if (text[after.end - 1] == '\n')
            result.insert(after.end, keyLine + std::string(lineBreak));
        else  // the last line of a file that does not end in a line break
            result.insert(after.end, std::string(lineBreak) + keyLine);
        return result;
    }

    if (!lines.empty()) {
        if (!text.ends_with('\n')) result += lineBreak;
        if (Trim(text.substr(lines.back().begin, lines.back().textEnd - lines.back().begin)).size() > 0)
            result += lineBreak;  // a blank line before the new section
    }
    result += "[" + std::string(section) + "]" + std::string(lineBreak) + keyLine + std::string(lineBreak);
    return result;
}

}  // namespace kestrane
