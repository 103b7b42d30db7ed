#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "measure/cpu_info.h"
#include "measure/heartbeat.h"
#include "measure/host_description.h"
#include "measure/recent_reading.h"
#include "measure/sampler.h"
#include "measure/winring0.h"
#include "platform/local_time.h"
#include "sysinfo/board_readings.h"
#include "sysinfo/extended_figures.h"
#include "sysinfo/published_settings.h"
#include "sysinfo/register_image.h"

// What the latest identification fill learned that the cleared image does not keep: the
// host name it published, which data-center hosts are also sent (kept when a later read
// fails), and the board library's initialisation status (0: ready; the status refresh
// skips the monitor reads otherwise). One per server, beside its image; written and
// read under the image's lock.
struct FillMemory {
    char hostName[kHostTextSize] = {};
    std::uint32_t boardLibStatus = 0;
};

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
    FillMemory* fill = nullptr;  // where the fill keeps what it learned; nullptr: nowhere
};

// Size of the local-address text the status snapshot publishes: dotted IPv4 text, not
// necessarily terminated when it fills all 16 bytes.
constexpr std::size_t kLocalAddressSize = 16;

struct MemoryReading {
    bool ok = false;
    std::uint32_t totalMb = 0;
    std::uint32_t availableMb = 0;
};

struct TemperatureReading {
    bool ok = false;
    std::int16_t celsius = 0;
};

// How long the status refresh reuses a memory status or package temperature it read.
// Well under the sampler's one-second period, so a master that polls once a second gets
// a reading taken after its previous poll every time; long enough that masters polling
// many times a second cause a few readings a second, not one per request.
constexpr std::chrono::milliseconds kReadingMaxAge{250};

// What the status refresh keeps from one refresh to the next: the heartbeat it publishes
// in register 1, and its latest costly readings. One per server; requests reach it under
// the image's lock, though each part is safe to use from any thread.
struct LiveStatus {
    using Clock = std::chrono::steady_clock;
    explicit LiveStatus(Clock::time_point (*now)() = Clock::now,
                        std::chrono::milliseconds readingMaxAge = kReadingMaxAge)
        : heartbeat(now), memory(readingMaxAge, now), temperature(readingMaxAge, now) {}
    LiveStatus(const LiveStatus&) = delete;
    LiveStatus& operator=(const LiveStatus&) = delete;

    Heartbeat heartbeat;
    RecentReading<MemoryReading> memory;
    RecentReading<TemperatureReading> temperature;
};

// The TCP server's session figures, kept by the server and published by the status
// snapshot (low 16 bits) and the metrics endpoint. Each is one store of its full width;
// the counts since start only rise.
struct SessionFigures {
    std::atomic<std::uint32_t> open{0};               // accepted connections being served
    std::atomic<std::uint64_t> closedToMakeRoom{0};   // unused ones closed for a new master
    std::atomic<std::uint64_t> refused{0};            // new ones refused: every slot in use
};

// Where the status snapshot reads the clock, the memory status, the board, the
// sampler's loads, the local address, the package temperature and the session figures.
struct StatusSources {
    LocalTime (*clock)();
    bool (*memoryMb)(std::uint32_t* totalMb, std::uint32_t* availableMb);
    const BoardLibrary& (*board)();
    const SamplerFigures* figures;  // the sampler's loads
    // The local address the latest accepted connection or discovery request reached:
    // kLocalAddressSize bytes, written and read under the register image's lock.
    const char* lastLocalAddress;
    const CpuInfoRecord* cpu;   // the processor: package temperature support and limit
    const WinRing0Api* driver;  // the driver library's bound calls; nullptr when not ready
    // The heartbeat and the readings kept between refreshes; required. A write of the
    // heartbeat register sets the heartbeat through it.
    LiveStatus* live;
    const SessionFigures* sessions;  // nullptr: no server, nothing published for it
    // What the latest fill learned; nullptr: the board library counts as ready.
    const FillMemory* fill = nullptr;
    // The extended figures of the input registers; nullptr (the switch off): none, and
    // the input registers are left as they are.
    const ExtendedSources* extended = nullptr;
};

struct PublishedSources {
    IdentitySources identity;
    StatusSources status;
};

// The real sources of this host, reading the settings file at settingsPath, the loads in
// figures and the local address at lastLocalAddress (kLocalAddressSize bytes), keeping
// the heartbeat and readings in live and what the fill learned in fill, and the session
// figures and extended figures (if any), all of which must outlive the sources. The driver is the one ReadyWinRing0 gives at the time of the
// call: build the sources after LoadWinRing0Dll.
PublishedSources SystemSources(const std::string& settingsPath, const SamplerFigures& figures,
                               const char* lastLocalAddress, LiveStatus& live, FillMemory& fill,
                               const SessionFigures* sessions = nullptr,
                               const ExtendedSources* extended = nullptr);

// The description and location to publish now, from sources.settings (empty without
// one). Reads the settings file when it changed: call it before taking the register image's lock.
PublishedSettings CurrentPublishedSettings(const IdentitySources& sources);

// Clears the whole of image and fills the identification registers, the description and
// location from settings. The caller holds the image's lock or runs before the server's
// threads start.
void InitSystemInfo(RegisterImageAreas& image, const IdentitySources& sources,
                    const PublishedSettings& settings);

// The same with the settings read at once: for start-up, before the server's threads.
void InitSystemInfo(RegisterImageAreas& image, const IdentitySources& sources);

// Refreshes the status registers (heartbeat, date and time, loads, local address,
// session figures, temperature, board monitor values), and with sources.extended the
// input block of the extended figures, marking the ages of the memory status, package
// temperature and board monitor values it read well. The memory status and the package temperature
// are read anew once the last reading is kReadingMaxAge old (sources.live's); the rest
// every time. The caller holds the image's lock (or runs before the server's threads).
void UpdateSystemStatus(RegisterImageAreas& image, const StatusSources& sources);
