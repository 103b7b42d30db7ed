#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/ranked_mutex.h"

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

// A register image with the lock that every read and write of it holds: the server's
// state owns the one it publishes. The areas live on the heap (384 KiB) and start zero.
struct DataImage {
    DataImage() : storage(new RegisterImageAreas()), areas(*storage) {}
    DataImage(const DataImage&) = delete;
    DataImage& operator=(const DataImage&) = delete;

    RankedMutex lock{lock_rank::kData, "the register image's lock"};
    const std::unique_ptr<RegisterImageAreas> storage;
    RegisterImageAreas& areas;
};

// Sets every byte of the four areas to zero.
void ClearRegisterImage(RegisterImageAreas& image);

bool GetBit(const std::uint8_t* area, std::uint32_t address);
void SetBit(std::uint8_t* area, std::uint32_t address, bool on);

// Holding-register access; the address wraps at 65536.
std::uint16_t GetHolding(const RegisterImageAreas& image, std::uint32_t reg);
void SetHolding(RegisterImageAreas& image, std::uint32_t reg, std::uint16_t value);
// Low 16 bits into reg, high 16 bits into reg + 1.
void SetHoldingDouble(RegisterImageAreas& image, std::uint32_t reg, std::uint32_t value);
