#include "server/metrics_snapshot.h"

#include <chrono>
#include <cstring>
#include <mutex>

#include "server/server_state.h"
#include "sysinfo/register_image.h"
#include "sysinfo/system_info.h"

#ifndef TESKMOD_VERSION
#error "TESKMOD_VERSION (the project version) comes from the build"
#endif

namespace {

void CopyRoleRefusals(const ServerCounters& from, const RolePolicy& policy, CounterFigures& to) {
    to.refusedByRole.clear();
    for (std::size_t row = 0; row < from.refusedByRole.size(); ++row) {
        to.refusedByRole.emplace_back(RoleRefusalLabel(policy, row),
                                      from.refusedByRole[row].load(std::memory_order_relaxed));
    }
}

void CopyCounters(const ServerCounters& from, const SessionFigures& sessions, CounterFigures& to) {
    for (int f = 0; f < kCountedFunctions; ++f) {
        to.requests[f] = from.requests[f].load(std::memory_order_relaxed);
        for (int c = 0; c < kCountedExceptionCodes; ++c) {
            to.exceptions[f][c] = from.exceptions[f][c].load(std::memory_order_relaxed);
        }
    }
    to.refusedByAccessList = from.refusedByAccessList.load(std::memory_order_relaxed);
    to.discoveryOverBudget = from.discoveryOverBudget.load(std::memory_order_relaxed);
    to.discoveryAnswered = from.discoveryAnswered.load(std::memory_order_relaxed);
    to.refusedTableFull = sessions.refused.load(std::memory_order_relaxed);
    to.closedToMakeRoom = sessions.closedToMakeRoom.load(std::memory_order_relaxed);
    to.tlsHandshakes = from.tlsHandshakes.load(std::memory_order_relaxed);
    to.tlsResumed = from.tlsResumed.load(std::memory_order_relaxed);
    for (int r = 0; r < kTlsRefusals; ++r) to.tlsRefused[r] = from.tlsRefused[r].load(std::memory_order_relaxed);
}

void CopyAdapters(const SamplerFigures& figures, std::vector<AdapterRates>& adapters) {
    adapters.clear();
    int count = figures.adapterCount.load();
    if (count > kMaxAdapters) count = kMaxAdapters;
    for (int k = 0; k < count; ++k) {
        AdapterRates rates;
        rates.name.assign(figures.adapterName[k], strnlen(figures.adapterName[k], kAdapterNameSize));
        rates.receiveBytesPerSecond = figures.adapterInRate[k].load();
        rates.transmitBytesPerSecond = figures.adapterOutRate[k].load();
        adapters.push_back(rates);
    }
}

// What the refresh just published of the extended figures; the image's lock is held.
void CopyExtended(const RegisterImageAreas& image, const ExtendedSources& sources, ExtendedFiguresSnapshot& to) {
    to.on = true;
    to.volumes = sources.volumes->Copy();
    if (to.volumes.size() > reg::kVolumeSlots) to.volumes.resize(reg::kVolumeSlots);
    const std::uint32_t uptime = std::uint32_t{GetInput(image, reg::input::kUptime)} |
                                 std::uint32_t{GetInput(image, reg::input::kUptime + 1)} << 16;
    to.uptimeRead = uptime != 0xFFFFFFFFu;
    const auto now = std::chrono::duration_cast<std::chrono::seconds>(
        std::chrono::system_clock::now().time_since_epoch());
    to.bootTimeSeconds = now.count() - static_cast<std::int64_t>(uptime);
    for (int s = 0; s < kFigureSourceCount; ++s) {
        to.ages[s] = sources.ages->AgeSeconds(static_cast<FigureSource>(s));
    }
}

}  // namespace

void SnapshotRegisters(DataImage& data, const StatusSources& sources, MetricsSnapshot& snapshot) {
    std::lock_guard<RankedMutex> hold(data.lock);
    UpdateSystemStatus(data.areas, sources);
    for (std::uint32_t r = 0; r < kSnapshotRegisters; ++r) {
        snapshot.holding[r] = GetHolding(data.areas, r);
    }
    // The reading the refresh just published: every refresh runs under this lock, so no
    // other can have taken a newer one meanwhile.
    const MemoryReading memory = sources.live->memory.Last();
    snapshot.memoryRead = memory.ok;
    snapshot.totalMb = memory.totalMb;
    snapshot.availableMb = memory.availableMb;
    snapshot.boardReady = sources.fill == nullptr || sources.fill->boardLibStatus == 0;
    if (sources.extended != nullptr) CopyExtended(data.areas, *sources.extended, snapshot.extended);
}

void TakeMetricsSnapshot(ServerState& server, MetricsSnapshot& snapshot) {
    snapshot.version = TESKMOD_VERSION;
    SnapshotRegisters(server.data, server.sources.status, snapshot);
    CopyAdapters(server.figures, snapshot.adapters);
    {
        std::lock_guard<RankedMutex> hold(server.sessionLock);
        snapshot.sessions = server.connections.Count();
        snapshot.dataCenters.clear();
        for (const DataCenterHostState& host : server.dataCenterHosts) {
            if (host.inUse) snapshot.dataCenters.push_back(DataCenterLink{host.setting.address, host.connected});
        }
    }
    CopyCounters(server.counters, server.sessionFigures, snapshot.counters);
    CopyRoleRefusals(server.counters, server.config.tls.roles, snapshot.counters);
    snapshot.counters.tlsListening = server.config.tls.port != 0;
}
