#pragma once

// What one scrape of the metrics endpoint publishes, taken at one moment: the holding
// registers right after the same status refresh a register read runs, the full memory
// counts of the memory reading behind them, whether the board library was ready, the
// sampler's per-adapter rates, and the server's sessions, data-center connections and
// counters.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "measure/reading_ages.h"
#include "measure/volume_meter.h"
#include "server/server_counters.h"
#include "sysinfo/register_map.h"

struct DataImage;
struct ServerState;
struct StatusSources;

// Registers 0 up to the end of the board area: every register the system fills.
constexpr std::uint32_t kSnapshotRegisters = reg::kBoardAreaEnd;

struct AdapterRates {
    std::string name;
    std::uint32_t receiveBytesPerSecond = 0;
    std::uint32_t transmitBytesPerSecond = 0;
};

struct DataCenterLink {
    std::string address;
    bool connected = false;
};

struct CounterFigures {
    std::uint64_t requests[kCountedFunctions] = {};
    std::uint64_t exceptions[kCountedFunctions][kCountedExceptionCodes] = {};
    std::uint64_t refusedByAccessList = 0;
    std::uint64_t refusedTableFull = 0;
    std::uint64_t closedToMakeRoom = 0;
    std::uint64_t discoveryOverBudget = 0;
    std::uint64_t discoveryAnswered = 0;
    // Requests over TLS refused for their master's role: label and count, one per row
    // of ServerCounters::refusedByRole (none while the TLS listener is off).
    std::vector<std::pair<std::string, std::uint64_t>> refusedByRole;
    // TLS handshakes (none while the TLS listener is off: tlsListening false).
    bool tlsListening = false;
    std::uint64_t tlsHandshakes = 0;
    std::uint64_t tlsResumed = 0;
    std::uint64_t tlsRefused[kTlsRefusals] = {};
};

// The extended figures at the scrape ([SYSTEM] ExtendedFigures=1 only): the volumes the
// refresh published from, in bytes, the boot time the published uptime gives, and the
// reading ages (-1: never).
struct ExtendedFiguresSnapshot {
    bool on = false;
    std::vector<VolumeReading> volumes;
    bool uptimeRead = false;
    std::int64_t bootTimeSeconds = 0;  // seconds since 1970 (UTC)
    std::int64_t ages[kFigureSourceCount] = {};
};

struct MetricsSnapshot {
    std::string version;
    std::uint16_t holding[kSnapshotRegisters] = {};
    // The memory reading behind registers 5 and 10 (the one the refresh published, not
    // one of its own), whose 16 bits of megabytes cannot hold 64 GiB and more; false
    // when it could not be read.
    bool memoryRead = false;
    std::uint32_t totalMb = 0;
    std::uint32_t availableMb = 0;
    // The latest identification fill, which the board values and texts come from, found
    // the board library ready.
    bool boardReady = false;
    std::vector<AdapterRates> adapters;
    int sessions = 0;  // accepted connections being served
    std::vector<DataCenterLink> dataCenters;
    CounterFigures counters;
    ExtendedFiguresSnapshot extended;
};

// Refreshes the status registers of server.data under its lock exactly as a register
// read does, copies what the registers then publish, and gathers the rest. Takes the
// image's lock, then (after letting go of it) the session lock.
void TakeMetricsSnapshot(ServerState& server, MetricsSnapshot& snapshot);

// The part of it taken under the image's lock, from data refreshed through sources:
// the holding registers, the memory reading behind them and the board library's state.
void SnapshotRegisters(DataImage& data, const StatusSources& sources, MetricsSnapshot& snapshot);
