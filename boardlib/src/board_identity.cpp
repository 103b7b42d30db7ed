/*
 * Makes raw table text printable; the unsigned casts keep bytes above 0x7F from counting as
 * control characters.
 */
#include "board_identity.h"

namespace tesk4 {

std::string CleanText(std::string_view raw) {
    std::size_t end = raw.find('\0');
    if (end == std::string_view::npos) end = raw.size();
    while (end > 0 && static_cast<unsigned char>(raw[end - 1]) <= ' ') --end;
    // Applied after trimming, so a shortened text can still end in a blank.
    if (end > kMaxTextLength) end = kMaxTextLength;
    std::string text(raw.substr(0, end));
    for (char& c : text) {
        if (static_cast<unsigned char>(c) < ' ' || c == 0x7F) c = '?';
    }
    return text;
}

}  // namespace tesk4
