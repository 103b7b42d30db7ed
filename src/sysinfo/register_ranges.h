#pragma once

// Where rows of the register map lie, in the words of the texts that name them: the
// register map page (tools/register_map_doc.cpp) and the help lines of the metrics
// endpoint are both written from the rows through these, so a row moved moves them too.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "sysinfo/register_schema.h"

namespace reg {

struct Range {
    std::uint32_t first;
    std::uint32_t last;
};

constexpr Range RangeOf(const Row& row) { return {row.first, row.first + row.count - 1}; }

// The rows of that type, in their order.
std::vector<const Row*> RowsOf(std::span<const Row> rows, Type type);

// The registers of rows (in register order): neighbouring rows as one range; the board
// area, whichever of its rows are given, always as one range of its own.
std::vector<Range> Merged(const std::vector<const Row*>& rows);

// "a", "a and b", "a, b and c": last stands between the last two items.
std::string Listed(const std::vector<std::string>& items, std::string_view last);

// "5", or "6" dash "7" for a range of more than one register.
std::string RangeText(Range range, std::string_view dash);

// The ranges as RangeText writes them, listed.
std::string RangesText(const std::vector<Range>& ranges, std::string_view dash, std::string_view last);

}  // namespace reg
