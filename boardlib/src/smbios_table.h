#pragma once

#include <cstddef>
#include <cstdint>

#include "board_identity.h"

namespace tesk4 {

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
