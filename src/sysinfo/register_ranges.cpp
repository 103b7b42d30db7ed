#include "sysinfo/register_ranges.h"

namespace reg {

std::vector<const Row*> RowsOf(std::span<const Row> rows, Type type) {
    std::vector<const Row*> found;
    for (const Row& row : rows) {
        if (row.type == type) found.push_back(&row);
    }
    return found;
}

std::vector<Range> Merged(const std::vector<const Row*>& rows) {
    std::vector<Range> ranges;
    bool lastWasBoard = false;
    for (const Row* row : rows) {
        const bool board = IsBoard(row->type);
        Range range = board ? Range{kBoardArea, kBoardAreaEnd - 1} : RangeOf(*row);
        if (!ranges.empty() && board && lastWasBoard) continue;
        if (!ranges.empty() && board == lastWasBoard && ranges.back().last + 1 == range.first) {
            ranges.back().last = range.last;
        } else {
            ranges.push_back(range);
        }
        lastWasBoard = board;
    }
    return ranges;
}

std::string Listed(const std::vector<std::string>& items, std::string_view last) {
    std::string text;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0) text += i + 1 == items.size() ? last : ", ";
        text += items[i];
    }
    return text;
}

std::string RangeText(Range range, std::string_view dash) {
    std::string text = std::to_string(range.first);
    if (range.last != range.first) text += std::string(dash) + std::to_string(range.last);
    return text;
}

std::string RangesText(const std::vector<Range>& ranges, std::string_view dash, std::string_view last) {
    std::vector<std::string> items;
    for (Range range : ranges) items.push_back(RangeText(range, dash));
    return Listed(items, last);
}

}  // namespace reg
