#include "sysinfo/text_field.h"

#include <algorithm>

#include "sysinfo/register_image.h"

namespace {

// Length of text, looking at no more than limit characters.
std::uint32_t BoundedLength(const char* text, std::uint32_t limit) {
    std::uint32_t n = 0;
    if (text == nullptr) return 0;
    while (n < limit && text[n] != '\0') ++n;
    return n;
}

}  // namespace

void WriteTextField(std::uint16_t (&area)[kAreaAddresses], std::uint32_t first, std::uint32_t registers,
                    const char* text) {
    const std::uint32_t length = BoundedLength(text, 2 * registers);
    auto byteAt = [&](std::uint32_t i) -> std::uint16_t {
        return i < length ? static_cast<unsigned char>(text[i]) : 0;
    };
    for (std::uint32_t r = 0; r < registers; ++r) {
        area[(first + r) & 0xFFFF] = static_cast<std::uint16_t>(byteAt(2 * r) << 8 | byteAt(2 * r + 1));
    }
}

void WriteTextField(RegisterImageAreas& image, std::uint32_t first, std::uint32_t registers, const char* text) {
    WriteTextField(image.holdingRegisters, first, registers, text);
}

std::string ReadTextField(std::span<const std::uint16_t> registers) {
    std::string text;
    for (std::uint16_t word : registers) {
        for (int shift : {8, 0}) {
            const char c = static_cast<char>((word >> shift) & 0xFF);
            if (c == '\0') return text;
            text += c;
        }
    }
    return text;
}

std::string ReadTextField(const RegisterImageAreas& image, std::uint32_t first, std::uint32_t registers) {
    const std::span<const std::uint16_t> area(image.holdingRegisters);
    if (first >= area.size()) return std::string();
    return ReadTextField(area.subspan(first, std::min<std::size_t>(registers, area.size() - first)));
}
