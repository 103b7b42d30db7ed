#pragma once

#include <cstdint>
#include <string>

#include "measure/cpu_info.h"
#include "measure/host_description.h"
#include "measure/winring0.h"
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

// Where the status snapshot reads the clock, the memory status, the board and the
// package temperature. The sampler's loads and LastLocalAddress are read as they stand.
struct StatusSources {
    LocalTime (*clock)();
    bool (*memoryMb)(std::uint32_t* totalMb, std::uint32_t* availableMb);
    const BoardLibrary& (*board)();
    const CpuInfoRecord* cpu;   // the processor: package temperature support and limit
    const WinRing0Api* driver;  // the driver library's bound calls; nullptr when not ready
};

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
