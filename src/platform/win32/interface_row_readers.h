#pragma once

// The two interface-row readers behind ReadInterfaceRow, apart so that tests can read
// the same row both ways.

#include <cstdint>

#include "platform/net_source.h"

// The 64-bit row (GetIfEntry2, looked up at run time); false without it or without the
// row. An unknown link speed reads 0.
bool ReadInterfaceRow64(std::uint32_t index, InterfaceRow& row);
// The 32-bit row (GetIfEntry), which every Windows has; false without the row.
bool ReadInterfaceRow32(std::uint32_t index, InterfaceRow& row);
