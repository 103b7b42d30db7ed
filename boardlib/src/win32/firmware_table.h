#pragma once

// The raw SMBIOS table through GetSystemFirmwareTable. Windows XP (32-bit) has no such
// call, and this library is linked at load time: a direct import would keep the service
// from starting there at all. The call is looked up by name instead; without it the
// board identity is not available, as after a failed read.

#include <windows.h>

#include "board_identity.h"

namespace tesk4 {

// GetSystemFirmwareTable's signature.
using FirmwareTableReader = UINT(WINAPI*)(DWORD provider, DWORD tableId, PVOID buffer,
                                          DWORD bufferSize);

// kernel32's GetSystemFirmwareTable, or nullptr where the system lacks it.
FirmwareTableReader SystemFirmwareTableReader();

// The identity in the raw SMBIOS table that read hands out: asked for its size, then
// for the table. Empty without a reader, when either call fails, or when the table grew
// between the two calls.
BoardIdentity ReadRawSmbiosIdentity(FirmwareTableReader read);

}  // namespace tesk4
