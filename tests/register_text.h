#pragma once

#include <cstdint>
#include <string>

#include "sysinfo/register_image.h"

// The raw bytes of a run of image's holding registers, each high byte first, as a master reads
// them: zero bytes included.
inline std::string FieldBytes(const RegisterImageAreas& image, std::uint32_t first, std::uint32_t registers) {
    std::string bytes;
    for (std::uint32_t r = first; r < first + registers; ++r) {
        bytes += static_cast<char>(GetHolding(image, r) >> 8);
        bytes += static_cast<char>(GetHolding(image, r) & 0xFF);
    }
    return bytes;
}

// The text of a field padded with zero bytes to its full width.
inline std::string Padded(const std::string& text, std::uint32_t registers) {
    std::string bytes = text.substr(0, 2 * registers);
    bytes.resize(2 * registers, '\0');
    return bytes;
}
