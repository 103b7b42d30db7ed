#include "platform/ini_text.h"

#include <cctype>
#include <vector>

namespace {

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

// The byte-order mark in front of text, or nothing.
std::string_view BomOf(std::string_view text) {
    return text.substr(0, text.compare(0, kUtf8Bom.size(), kUtf8Bom) == 0 ? kUtf8Bom.size() : 0);
}

struct Line {
    std::size_t begin;  // offset of the line in the text
    std::size_t end;    // offset after its line break
    std::string_view content;  // without the line break
};

std::vector<Line> SplitLines(std::string_view text) {
    std::vector<Line> lines;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t nl = text.find('\n', pos);
        std::size_t stop = nl == std::string_view::npos ? text.size() : nl;
        std::string_view content = text.substr(pos, stop - pos);
        if (!content.empty() && content.back() == '\r') content.remove_suffix(1);
        std::size_t next = nl == std::string_view::npos ? text.size() : nl + 1;
        lines.push_back(Line{pos, next, content});
        pos = next;
    }
    return lines;
}

std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

bool SameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

// The section name of a "[name]" line.
std::optional<std::string_view> SectionName(std::string_view content) {
    std::string_view line = Trim(content);
    if (line.empty() || line.front() != '[') return std::nullopt;
    line.remove_prefix(1);
    std::size_t close = line.find(']');
    return Trim(close == std::string_view::npos ? line : line.substr(0, close));
}

struct Entry {
    std::string_view key;
    std::string_view value;
};

std::optional<Entry> KeyLine(std::string_view content) {
    std::size_t eq = content.find('=');
    if (eq == std::string_view::npos) return std::nullopt;
    return Entry{Trim(content.substr(0, eq)), Trim(content.substr(eq + 1))};
}

std::string_view Unquote(std::string_view value) {
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front()) {
        return value.substr(1, value.size() - 2);
    }
    return value;
}

// Where a section and a key lie: indexes into the lines, or -1.
struct Position {
    long section = -1;      // the "[name]" line
    long lastContent = -1;  // last non-blank line of the section
    long key = -1;
};

Position Find(const std::vector<Line>& lines, std::string_view section, std::string_view key) {
    Position at;
    bool inside = false;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (auto name = SectionName(lines[i].content)) {
            if (inside) break;  // the first matching section only
            inside = SameName(*name, Trim(section));
            if (inside) at.section = at.lastContent = static_cast<long>(i);
            continue;
        }
        if (!inside) continue;
        if (!Trim(lines[i].content).empty()) at.lastContent = static_cast<long>(i);
        auto entry = KeyLine(lines[i].content);
        if (entry && at.key < 0 && SameName(entry->key, Trim(key))) at.key = static_cast<long>(i);
    }
    return at;
}

}  // namespace

std::optional<std::string> IniLookup(std::string_view text, std::string_view section,
                                     std::string_view key) {
    text.remove_prefix(BomOf(text).size());
    std::vector<Line> lines = SplitLines(text);
    Position at = Find(lines, section, key);
    if (at.key < 0) return std::nullopt;
    return std::string(Unquote(KeyLine(lines[static_cast<std::size_t>(at.key)].content)->value));
}

std::string IniAssign(std::string_view text, std::string_view section, std::string_view key,
                      std::string_view value) {
    std::string out(BomOf(text));
    text.remove_prefix(out.size());
    std::vector<Line> lines = SplitLines(text);
    Position at = Find(lines, section, key);
    if (at.key >= 0) {
        const Line& line = lines[static_cast<std::size_t>(at.key)];
        std::string_view written = KeyLine(line.content)->key;  // keeps the name as written
        out.append(text.substr(0, line.begin));
        out.append(written).append("=").append(value);
        out.append(text.substr(line.begin + line.content.size()));
        return out;
    }
    if (at.section >= 0) {
        const Line& last = lines[static_cast<std::size_t>(at.lastContent)];
        out.append(text.substr(0, last.end));
        // No line feed yet (a last line with no break, or with a lone CR): give it one,
        // or the new key would join that line.
        if (last.end == 0 || text[last.end - 1] != '\n') out.append("\n");
        out.append(Trim(key)).append("=").append(value).append("\n");
        out.append(text.substr(last.end));
        return out;
    }
    out.append(text);
    if (!text.empty() && out.back() != '\n') out.append("\n");
    out.append("[").append(Trim(section)).append("]\n");
    out.append(Trim(key)).append("=").append(value).append("\n");
    return out;
}

std::optional<std::vector<IniEntry>> IniSectionEntries(std::string_view text, std::string_view section) {
    text.remove_prefix(BomOf(text).size());
    std::optional<std::vector<IniEntry>> entries;
    for (const Line& line : SplitLines(text)) {
        if (auto name = SectionName(line.content)) {
            if (entries) break;  // the first matching section only
            if (SameName(*name, Trim(section))) entries.emplace();
            continue;
        }
        if (!entries) continue;
        if (auto entry = KeyLine(line.content)) {
            entries->push_back(IniEntry{std::string(entry->key), std::string(Unquote(entry->value))});
        }
    }
    return entries;
}
