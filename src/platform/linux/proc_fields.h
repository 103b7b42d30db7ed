#pragma once

// Reading the lines and decimal fields of the kernel's text files without streams: the
// sampler reads two of them every second, and a stream costs more than the read.

#include <charconv>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

// Takes the next line of text from pos on (without its '\n'); false at the end.
inline bool NextProcLine(const std::string& text, std::size_t& pos, std::string_view& line) {
    if (pos >= text.size()) return false;
    const char* start = text.data() + pos;
    const void* newline = std::memchr(start, '\n', text.size() - pos);
    const std::size_t length =
        newline != nullptr ? static_cast<std::size_t>(static_cast<const char*>(newline) - start) : text.size() - pos;
    line = std::string_view(start, length);
    pos += length + 1;
    return true;
}

// Takes the next unsigned decimal field of a line, after spaces and tabs; false when
// there is none or it does not fit.
inline bool NextProcField(std::string_view& rest, std::uint64_t& value) {
    std::size_t skip = 0;
    while (skip < rest.size() && (rest[skip] == ' ' || rest[skip] == '\t')) ++skip;
    const char* first = rest.data() + skip;
    const char* last = rest.data() + rest.size();
    auto [end, problem] = std::from_chars(first, last, value);
    if (problem != std::errc() || end == first) return false;
    rest.remove_prefix(static_cast<std::size_t>(end - rest.data()));
    return true;
}
