#pragma once

#include <cstdint>
#include <string>

#include "measure/host_description.h"
#include "platform/local_time.h"
#include "sysinfo/board_readings.h"

// Where the identification fill reads the host's identity. The product always uses
// kSystemIdentitySources; other sources let the packing be exercised on chosen readings.
struct IdentitySources {
    std::string (*settingsPath)();
    bool (*memoryMb)(std::uint32_t* totalMb, std::uint32_t* availableMb);
    bool (*hostAndDomain)(char (&host)[kHostTextSize], char (&domain)[kHostTextSize]);
    bool (*osEdition)(char (&text)[kHostTextSize]);
    const char* (*cpuBrand)();
    const BoardLibrary& (*board)();
};
extern const IdentitySources kSystemIdentitySources;

// Where the status snapshot reads the clock, the memory status and the board. The
// sampler's loads, LastLocalAddress and the processor record are read as they stand.
struct StatusSources {
    LocalTime (*clock)();
    bool (*memoryMb)(std::uint32_t* totalMb, std::uint32_t* availableMb);
    const BoardLibrary& (*board)();
};
extern const StatusSources kSystemStatusSources;

// Local address of the latest accepted connection (or discovery request), dotted text.
// Written under DataLock.
extern char LastLocalAddress[16];

// Clears the whole register image and fills the identification registers. The caller
// either runs before the server's threads start or holds DataLock.
void InitSystemInfo();
void InitSystemInfo(const IdentitySources& sources);

// Refreshes the status registers (date and time, loads, local address, temperature,
// board monitor values). Takes DataLock itself; callers may already hold it.
void UpdateSystemStatus();
void UpdateSystemStatus(const StatusSources& sources);
