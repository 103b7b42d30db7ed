// Any settings text with any section, key and value: look-ups and assignments must stay
// inside the text, and an assigned key must read back.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/ini_text.h"

namespace {

// Splits off the part before the first NUL byte; the rest stays in input.
std::string_view Take(std::string_view& input) {
    std::size_t at = input.find('\0');
    std::string_view part = input.substr(0, at);
    input = at == std::string_view::npos ? std::string_view{} : input.substr(at + 1);
    return part;
}

// Names and values the settings writer is given: single-line, no brackets or '=' in
// names, no blanks or quotes at the ends of a value.
bool PlainName(std::string_view s) {
    if (s.empty() || s.front() == ' ' || s.front() == '\t' || s.back() == ' ' || s.back() == '\t')
        return false;
    return s.find_first_of("[]=\r\n;") == std::string_view::npos;
}

bool PlainValue(std::string_view s) {
    if (s.find_first_of("\r\n") != std::string_view::npos) return false;
    if (s.empty()) return true;
    return s.front() != ' ' && s.front() != '\t' && s.back() != ' ' && s.back() != '\t' &&
           s.front() != '"' && s.front() != '\'';
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    std::string_view section = Take(input);
    std::string_view key = Take(input);
    std::string_view value = Take(input);
    std::string_view text = input;

    (void)IniLookup(text, section, key);
    std::string written = IniAssign(text, section, key, value);
    auto back = IniLookup(written, section, key);
    if (PlainName(section) && PlainName(key) && PlainValue(value) &&
        (!back || *back != value)) {
        std::abort();
    }
    return 0;
}
