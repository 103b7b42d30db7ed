#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>

constexpr std::size_t kAreaAddresses = 65536;

// The four Modbus data areas. Bit areas keep bit n in bit n % 8 of byte n / 8, so only
// the first 8192 bytes are ever written; the rest stay zero and are read only when a
// bit read packs addresses past 65535 into its last byte.
struct RegisterImageAreas {
    alignas(8) std::uint8_t coils[kAreaAddresses];
    alignas(8) std::uint8_t discreteInputs[kAreaAddresses];
    alignas(8) std::uint16_t inputRegisters[kAreaAddresses];
    alignas(8) std::uint16_t holdingRegisters[kAreaAddresses];
};

extern RegisterImageAreas RegisterImage;

// Guards the image and its refresh. Recursive: request processing holds it while the
// status refresh and the identification fill take it again.
extern std::recursive_mutex DataLock;

// Sets every byte of the four areas to zero.
void ClearRegisterImage();

bool GetBit(const std::uint8_t* area, std::uint32_t address);
void SetBit(std::uint8_t* area, std::uint32_t address, bool on);

// Holding-register access. The sampler thread writes registers 8 and 9 without
// DataLock, so every access is a single relaxed atomic load or store of full width: a
// reader sees either the old or the new value.
std::uint16_t GetHolding(std::uint32_t reg);
void SetHolding(std::uint32_t reg, std::uint16_t value);
// Low 16 bits into reg, high 16 bits into reg + 1, with one aligned 32-bit store.
// reg must be even.
void SetHoldingDouble(std::uint32_t reg, std::uint32_t value);
