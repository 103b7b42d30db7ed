#include "server/metrics_snapshot.h"

#include <cstring>
#include <mutex>

#include "server/server_state.h"
#include "sysinfo/register_image.h"
#include "sysinfo/system_info.h"

#ifndef TESKMOD_VERSION
#error "TESKMOD_VERSION (the project version) comes from the build"
#endif

namespace {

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
}
