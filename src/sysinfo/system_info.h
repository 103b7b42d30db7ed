#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "measure/cpu_info.h"
#include "measure/host_description.h"
#include "measure/sampler.h"
#include "measure/winring0.h"
#include "platform/local_time.h"
#include "sysinfo/board_readings.h"
#include "sysinfo/published_settings.h"

// Where the identification fill reads the host's identity. The product uses those of
// SystemSources; other sources let the packing be exercised on chosen readings.
struct IdentitySources {
    // The settings file whose SYSTEM/DESC and SYSTEM/Location are published; nullptr
    // publishes neither. Copies of the sources share it.
    std::shared_ptr<PublishedSettingsFile> settings;
    bool (*memoryMb)(std::uint32_t* totalMb, std::uint32_t* availableMb);
    bool (*hostAndDomain)(char (&host)[kHostTextSize], char (&domain)[kHostTextSize]);
    bool (*osEdition)(char (&text)[kHostTextSize]);
    const char* (*cpuBrand)();
    const BoardLibrary& (*board)();
};

// Size of the local-address text the status snapshot publishes: dotted IPv4 text, not
// necessarily terminated when it fills all 16 bytes.
constexpr std::size_t kLocalAddressSize = 16;

// Where the status snapshot reads the clock, the memory status, the board, the
// sampler's loads, the local address and the package temperature.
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
};

struct PublishedSources {
    IdentitySources identity;
    StatusSources status;
};

// The real sources of this host, reading the settings file at settingsPath, the loads in
// figures and the local address at lastLocalAddress (kLocalAddressSize bytes), both of
// which must outlive the sources. The driver is the one ReadyWinRing0 gives at the time
// of the call: build the sources after LoadWinRing0Dll.
PublishedSources SystemSources(const std::string& settingsPath, const SamplerFigures& figures,
                               const char* lastLocalAddress);

// The description and location to publish now, from sources.settings (empty without
// one). Reads the settings file when it changed: call it before taking DataLock.
PublishedSettings CurrentPublishedSettings(const IdentitySources& sources);

// Clears the whole register image and fills the identification registers, the
// description and location from settings. The caller holds DataLock or runs before the
// server's threads start.
void InitSystemInfo(const IdentitySources& sources, const PublishedSettings& settings);

// The same with the settings read at once: for start-up, before any thread holds DataLock.
void InitSystemInfo(const IdentitySources& sources);

// Refreshes the status registers (date and time, loads, local address, temperature,
// board monitor values). Takes DataLock itself; callers may already hold it.
void UpdateSystemStatus(const StatusSources& sources);
