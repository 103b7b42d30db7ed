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

void TakeMetricsSnapshot(ServerState& server, MetricsSnapshot& snapshot) {
    snapshot.version = TESKMOD_VERSION;
    {
        std::lock_guard<RankedMutex> hold(server.data.lock);
        UpdateSystemStatus(server.data.areas, server.sources.status);
        for (std::uint32_t r = 0; r < kSnapshotRegisters; ++r) snapshot.holding[r] = GetHolding(server.data.areas, r);
        snapshot.memoryRead = server.sources.status.memoryMb(&snapshot.totalMb, &snapshot.availableMb);
    }
    CopyAdapters(server.figures, snapshot.adapters);
    {
        std::lock_guard<RankedMutex> hold(server.sessionLock);
        snapshot.sessions = server.connections.Count();
        snapshot.dataCenters.clear();
        for (int h = 0; h < server.dataCenters.count; ++h) {
            const DataCenterHost& host = server.dataCenters.hosts[h];
            snapshot.dataCenters.push_back(DataCenterLink{host.address, host.socket != 0});
        }
    }
    CopyCounters(server.counters, server.sessionFigures, snapshot.counters);
}
