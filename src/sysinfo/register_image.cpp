#include "sysinfo/register_image.h"

#include <cstring>

void ClearRegisterImage(RegisterImageAreas& image) { std::memset(&image, 0, sizeof(image)); }

bool GetBit(const std::uint8_t* area, std::uint32_t address) {
    address &= 0xFFFF;
    return (area[address / 8] >> (address % 8)) & 1;
}

void SetBit(std::uint8_t* area, std::uint32_t address, bool on) {
    address &= 0xFFFF;
    std::uint8_t mask = static_cast<std::uint8_t>(1u << (address % 8));
    if (on) {
        area[address / 8] |= mask;
    } else {
        area[address / 8] &= static_cast<std::uint8_t>(~mask);
    }
}

std::uint16_t GetHolding(const RegisterImageAreas& image, std::uint32_t reg) {
    return image.holdingRegisters[reg & 0xFFFF];
}

void SetHolding(RegisterImageAreas& image, std::uint32_t reg, std::uint16_t value) {
    image.holdingRegisters[reg & 0xFFFF] = value;
}

void SetHoldingDouble(RegisterImageAreas& image, std::uint32_t reg, std::uint32_t value) {
    SetHolding(image, reg, static_cast<std::uint16_t>(value & 0xFFFF));
    SetHolding(image, reg + 1, static_cast<std::uint16_t>(value >> 16));
}
