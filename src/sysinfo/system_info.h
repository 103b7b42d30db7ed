#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

#include "measure/cpu_info.h"
#include "measure/host_description.h"
#include "measure/sampler.h"
#include "measure/winring0.h"
#include "platform/local_time.h"
#include "sysinfo/board_readings.h"

// Where the identification fill reads the host's identity. The product uses those of
// SystemSources; other sources let the packing be exercised on chosen readings.
struct IdentitySources {
    std::string settingsPath;  // the file whose SYSTEM/DESC and SYSTEM/Location are published
    bool (*memoryMb)(std::uint32_t* totalMb, std::uint32_t* availableMb);
    bool (*hostAndDomain)(char (&host)[kHostTextSize], char (&domain)[kHostTextSize]);
    bool (*osEdition)(char (&text)[kHostTextSize]);
    const char* (*cpuBrand)();
    const BoardLibrary& (*board)();
};

// Size of the local-address text the status snapshot publishes: dotted IPv4 text, not
// necessarily terminated when it fills all 16 bytes.
constexpr std::size_t kLocalAddressSize = 16;

// The TCP server's session figures, kept by the server and published by the status
// snapshot. Each is one store of its full width; counts since start wrap at 2^32.
struct SessionFigures {
    std::atomic<std::uint32_t> open{0};               // accepted connections being served
    std::atomic<std::uint32_t> closedToMakeRoom{0};   // unused ones closed for a new master
    std::atomic<std::uint32_t> refused{0};            // new ones refused: every slot in use
};

// Where the status snapshot reads the clock, the memory status, the board, the
// sampler's loads, the local address, the package temperature and the session figures.
struct StatusSources {
    LocalTime (*clock)();
    bool (*memoryMb)(std::uint32_t* totalMb, std::uint32_t* availableMb);
    const BoardLibrary& (*board)();
    const SamplerFigures* figures;  // the sampler's loads
    // The local address the latest accepted connection or discovery request reached:
    // kLocalAddressSize bytes, written and read under DataLock.
    const char* lastLocalAddress;
    const CpuInfoRecord* cpu;   // the processor: package temperature support and limit
    const WinRing0Api* driver;  // the driver library's bound calls; nullptr when not ready
    const SessionFigures* sessions;  // nullptr: no server, nothing published for it
};

struct PublishedSources {
    IdentitySources identity;
    StatusSources status;
};

// The real sources of this host, reading the settings file at settingsPath, the loads in
// figures, the local address at lastLocalAddress (kLocalAddressSize bytes) and the
// session figures (if any), all of which must outlive the sources. The driver is the one
// ReadyWinRing0 gives at the time of the call: build the sources after LoadWinRing0Dll.
PublishedSources SystemSources(const std::string& settingsPath, const SamplerFigures& figures,
                               const char* lastLocalAddress,
                               const SessionFigures* sessions = nullptr);

// Clears the whole register image and fills the identification registers. The caller
// either runs before the server's threads start or holds DataLock.
void InitSystemInfo(const IdentitySources& sources);

// Refreshes the status registers (date and time, loads, local address, session
// figures, temperature, board monitor values). Takes DataLock itself; callers may already hold it.
void UpdateSystemStatus(const StatusSources& sources);
