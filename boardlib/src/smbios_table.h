#pragma once

#include <cstddef>
#include <cstdint>

#include "board_identity.h"

namespace tesk4 {

// The header Windows puts before the structure table it hands out (provider 'RSMB').
struct RawSmbiosHeader {
    std::uint8_t callingMethod;  // 1 when the 2.0 calling method was used
    std::uint8_t majorVersion;
    std::uint8_t minorVersion;
    std::uint8_t dmiRevision;
    std::uint32_t length;  // of the structure table, low byte first
};
static_assert(sizeof(RawSmbiosHeader) == 8);
static_assert(offsetof(RawSmbiosHeader, majorVersion) == 1);
static_assert(offsetof(RawSmbiosHeader, minorVersion) == 2);
static_assert(offsetof(RawSmbiosHeader, length) == 4);

// The header of each structure in the table.
struct SmbiosStructureHeader {
    std::uint8_t type;
    std::uint8_t length;  // of the formatted area, this header included
    std::uint16_t handle;
};
static_assert(sizeof(SmbiosStructureHeader) == 4);
static_assert(offsetof(SmbiosStructureHeader, length) == 1);

// Fills identity from a raw SMBIOS blob as Windows hands it out: an 8-byte header
// (calling method, major version, minor version, revision, 32-bit table length, low
// byte first) followed by the structure table. The blob comes from the firmware, so
// every length and string index is checked against the bytes actually present; a
// damaged table yields whatever was read before the damage. Returns false when the
// header itself is unusable.
bool ParseRawSmbios(const std::uint8_t* blob, std::size_t size, BoardIdentity& identity);

// The structure table alone (no header).
void ParseSmbiosStructures(const std::uint8_t* table, std::size_t size, BoardIdentity& identity);

}  // namespace tesk4
