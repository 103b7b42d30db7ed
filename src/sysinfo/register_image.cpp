#include "sysinfo/register_image.h"

#include <cstring>

RegisterImageAreas RegisterImage = {};
std::recursive_mutex DataLock;

namespace {
// A 32-bit view of two holding registers; may_alias keeps the compiler honest about
// the overlap with the 16-bit array.
using AliasedWord = std::uint32_t __attribute__((may_alias));
static_assert(sizeof(std::uint16_t) * 2 == sizeof(AliasedWord));
}  // namespace

void ClearRegisterImage() {
    std::memset(RegisterImage.coils, 0, sizeof(RegisterImage.coils));
    std::memset(RegisterImage.discreteInputs, 0, sizeof(RegisterImage.discreteInputs));
    std::memset(RegisterImage.inputRegisters, 0, sizeof(RegisterImage.inputRegisters));
    // Holding registers share words with the lock-free sampler: clear them word by word.
    for (std::uint32_t reg = 0; reg < kAreaAddresses; ++reg) SetHolding(reg, 0);
}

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

std::uint16_t GetHolding(std::uint32_t reg) {
    return __atomic_load_n(&RegisterImage.holdingRegisters[reg & 0xFFFF], __ATOMIC_RELAXED);
}

void SetHolding(std::uint32_t reg, std::uint16_t value) {
    __atomic_store_n(&RegisterImage.holdingRegisters[reg & 0xFFFF], value, __ATOMIC_RELAXED);
}

void SetHoldingDouble(std::uint32_t reg, std::uint32_t value) {
    // Both targets are little-endian x86: the low half lands in the lower register.
    auto* word = reinterpret_cast<AliasedWord*>(&RegisterImage.holdingRegisters[reg & 0xFFFE]);
    __atomic_store_n(word, value, __ATOMIC_RELAXED);
}
