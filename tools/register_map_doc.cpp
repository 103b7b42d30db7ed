#include "register_map_doc.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

using reg::Row;
using reg::Type;

constexpr std::string_view kBegin = "<!-- generated: ";
constexpr std::string_view kBeginClose = " -->";
constexpr std::string_view kEnd = "<!-- end generated -->";
constexpr const char* kDash = "\xE2\x80\x93";  // en dash, as in "110–125"

using reg::Listed;
using reg::Merged;
using reg::Range;
using reg::RangeOf;
using reg::RowsOf;

std::string Text(Range range) { return reg::RangeText(range, kDash); }

std::string Ranges(const std::vector<Range>& ranges, const char* last) {
    return reg::RangesText(ranges, kDash, last);
}

std::string Word(std::uint32_t n) {
    static const char* const kWords[] = {
        "zero",     "one",     "two",     "three",     "four",     "five",     "six",
        "seven",    "eight",   "nine",    "ten",       "eleven",   "twelve",   "thirteen",
        "fourteen", "fifteen", "sixteen", "seventeen", "eighteen", "nineteen", "twenty"};
    return n < std::size(kWords) ? kWords[n] : std::to_string(n);
}

std::string Identifier(std::uint32_t identifier, int digits) {
    if (digits == 0 && identifier < 0x10) return std::to_string(identifier);
    char text[16];
    std::snprintf(text, sizeof(text), "0x%0*X", digits, static_cast<unsigned>(identifier));
    return text;
}

const char* RefreshWord(reg::Refresh refresh) {
    switch (refresh) {
        case reg::Refresh::Fill:
            return "fill";
        case reg::Refresh::Snapshot:
            return "snapshot";
        case reg::Refresh::Sampler:
            return "sampler";
    }
    return "";
}

std::string HoldingRegisters(std::span<const Row> rows) {
    std::string text =
        "| Register | Width | Content | Encoding and unit | When the reading fails | Refreshed |\n"
        "|---|---|---|---|---|---|\n";
    bool monitorsDone = false, boardDone = false;
    for (const Row& row : rows) {
        if (row.type == Type::MonitorValue) {
            if (monitorsDone) continue;
            monitorsDone = true;
            std::vector<const Row*> monitors = RowsOf(rows, Type::MonitorValue);
            text +=
                "| " + Ranges(Merged(monitors), ", ") + " | " + std::to_string(monitors.size()) +
                " × 1 | Board monitor values | plain value each, low 16 bits of the board "
                "library's value, unscaled; see [Board monitor values](#board-monitor-values) | "
                "0xFFFF | snapshot |\n";
            continue;
        }
        if (reg::IsBoard(row.type)) {
            if (boardDone) continue;
            boardDone = true;
            const std::uint32_t slots =
                (reg::kBoardAreaEnd - reg::kBoardArea) / reg::kBoardSlotRegisters;
            text += "| " + Text({reg::kBoardArea, reg::kBoardAreaEnd - 1}) + " | " +
                    std::to_string(reg::kBoardAreaEnd - reg::kBoardArea) +
                    " | Board identification | " + Word(slots) + " " +
                    std::to_string(reg::kBoardSlotRegisters) +
                    "-register slots, see below | see below | fill |\n";
            continue;
        }
        text += "| " + Text(RangeOf(row)) + " | " + std::to_string(row.count) + " | " + row.name +
                " | " + row.meaning + " | " + row.failure + " | " + RefreshWord(row.refresh) +
                " |\n";
    }
    return text;
}

std::string Unwritten(std::span<const Row> rows) {
    std::vector<std::string> items;
    std::uint32_t next = 0;  // the first register past the rows so far
    bool boardDone = false;
    for (const Row& row : rows) {
        if (reg::IsBoard(row.type) && boardDone) continue;
        const Range range =
            reg::IsBoard(row.type) ? Range{reg::kBoardArea, reg::kBoardAreaEnd - 1} : RangeOf(row);
        boardDone = boardDone || reg::IsBoard(row.type);
        if (range.first > next) items.push_back(Text({next, range.first - 1}));
        next = range.last + 1;
    }
    items.push_back("the " + Word(reg::kBoardSlotRegisters - 1) +
                    " trailing registers of each board value slot");
    items.push_back("every register from " + std::to_string(next) + " up");
    return "Registers " + Listed(items, " and ") + " are never written by TESKMod.";
}

std::string BoardIdentification(std::span<const Row> rows) {
    const std::uint32_t slot = reg::kBoardSlotRegisters;
    std::string text =
        "### Board identification (registers " + Text({reg::kBoardArea, reg::kBoardAreaEnd - 1}) +
        ")\n\n" + "Slot k starts at register " + std::to_string(reg::kBoardArea) + " + " +
        std::to_string(slot) +
        "k. A value slot uses only its first register; a text\nslot holds a " +
        std::to_string(2 * slot) + "-character text field (" + Word(slot) +
        " registers, text cut to " + std::to_string(2 * slot) + " characters).\n\n" +
        "| Register(s) | Slot | Content (board library identifier) | Encoding | When the reading "
        "fails |\n|---|---|---|---|---|\n";
    for (const Row& row : rows) {
        if (!reg::IsBoard(row.type)) continue;
        const bool isText = row.type == Type::BoardText;
        std::string content =
            std::string(isText ? "board text " : "board value ") + Identifier(row.identifier, 0);
        if (*row.name != '\0') content += std::string(" (`") + row.name + "`)";
        const std::string encoding =
            isText ? "text field, " + std::to_string(2 * row.count) + " characters" : row.meaning;
        const std::string failure =
            isText ? "register " + std::to_string(row.first) + " = 0" : row.failure;
        const std::uint32_t number = (row.first - reg::kBoardArea) / slot;
        text += "| " + Text(RangeOf(row)) + " | " + std::to_string(number) + " | " + content +
                " | " + encoding + " | " + failure + " |\n";
    }
    return text;
}

std::string MonitorRegisters(std::span<const Row> rows) {
    std::vector<const Row*> monitors = RowsOf(rows, Type::MonitorValue);
    const std::size_t half = (monitors.size() + 1) / 2;
    std::string text =
        "| Register | Identifier | | Register | Identifier |\n|---|---|---|---|---|\n";
    auto cells = [&](std::size_t i) {
        return i < monitors.size() ? std::to_string(monitors[i]->first) + " | " +
                                         Identifier(monitors[i]->identifier, 5)
                                   : std::string(" | ");
    };
    for (std::size_t i = 0; i < half; ++i)
        text += "| " + cells(i) + " | | " + cells(half + i) + " |\n";
    return text;
}

// The input block's own rows, then its volume slots as one line.
std::string InputRegisters() {
    std::string text =
        "| Input register | Width | Content | Encoding and unit | When the reading fails |\n"
        "|---|---|---|---|---|\n";
    for (const Row& row : reg::kInputRows) {
        text += "| " + Text(RangeOf(row)) + " | " + std::to_string(row.count) + " | " + row.name + " | " +
                row.meaning + " | " + row.failure + " |\n";
    }
    text += "| " + Text({reg::kVolumeArea, reg::kInputBlockEnd - 1}) + " | " + Word(reg::kVolumeSlots) + " × " +
            std::to_string(reg::kVolumeSlotRegisters) +
            " | Volume slots | slot k (0–" + std::to_string(reg::kVolumeSlots - 1) + ") at input register " +
            std::to_string(reg::kVolumeArea) + " + " + std::to_string(reg::kVolumeSlotRegisters) +
            "k, see below; slots past the volume count read 0 | — |\n";
    return text;
}

std::string VolumeSlot() {
    std::string text =
        "| Offset in the slot | Width | Content | Encoding and unit | When the reading fails |\n"
        "|---|---|---|---|---|\n";
    for (const Row& row : reg::kVolumeSlotRows) {
        text += "| +" + reg::RangeText(RangeOf(row), std::string(kDash) + "+") + " | " + std::to_string(row.count) +
                " | " + row.name + " | " + row.meaning + " | " + row.failure + " |\n";
    }
    return text;
}

}  // namespace

bool RenderRegisterMapPart(std::string_view name, std::span<const Row> rows, std::string* text) {
    auto block = [&](const std::string& body) {
        *text = "\n" + body + (body.ends_with('\n') ? "" : "\n");
        return true;
    };
    if (name == "holding-registers") return block(HoldingRegisters(rows));
    if (name == "unwritten") return block(Unwritten(rows));
    if (name == "board-identification") return block(BoardIdentification(rows));
    if (name == "monitor-registers") return block(MonitorRegisters(rows));
    if (name == "input-registers") return block(InputRegisters());
    if (name == "input-end") {
        *text = std::to_string(reg::kInputBlockEnd - 1);
        return true;
    }
    if (name == "volume-slot") return block(VolumeSlot());
    if (name.starts_with("refreshed ")) {
        const std::string_view when = name.substr(10);
        std::vector<const Row*> chosen;
        for (const Row& row : rows) {
            if (when == RefreshWord(row.refresh)) chosen.push_back(&row);
        }
        if (chosen.empty()) return false;
        *text = Ranges(Merged(chosen), " and ");
        return true;
    }
    if (name.starts_with("registers ")) {
        const std::string_view id = name.substr(10);
        const auto row =
            std::find_if(rows.begin(), rows.end(), [&](const Row& r) { return id == r.id; });
        if (row == rows.end()) return false;
        *text = Text(RangeOf(*row));
        return true;
    }
    return false;
}

bool RegenerateRegisterMap(std::string_view document, std::span<const Row> rows, std::string* out,
                           std::string* error) {
    out->clear();
    std::size_t at = 0;
    for (std::size_t begin; (begin = document.find(kBegin, at)) != std::string_view::npos;) {
        const std::size_t nameAt = begin + kBegin.size();
        const std::size_t close = document.find(kBeginClose, nameAt);
        const std::size_t end =
            close == std::string_view::npos ? close : document.find(kEnd, close);
        const std::size_t line = document.find('\n', nameAt);
        if (close == std::string_view::npos || close > line || end == std::string_view::npos) {
            *error = "a generated part without its end comment at byte " + std::to_string(begin);
            return false;
        }
        const std::string_view name = document.substr(nameAt, close - nameAt);
        const std::size_t nested = document.find(kBegin, nameAt);
        if (nested < end) {
            *error = "the generated part \"" + std::string(name) +
                     "\" has no end comment before the next part";
            return false;
        }
        std::string text;
        if (!RenderRegisterMapPart(name, rows, &text)) {
            *error = "no generated part is called \"" + std::string(name) + "\"";
            return false;
        }
        out->append(document.substr(at, close + kBeginClose.size() - at));
        out->append(text);
        at = end;
    }
    out->append(document.substr(at));
    return true;
}
