#pragma once

// Everything the server's threads share, owned by one value that lives as long as they
// do: the configuration, the lock and tables of the connections and discovery
// requests, the data-center hosts and their records, and what the server publishes
// besides the register image.

#include <mutex>

#include "measure/sampler.h"
#include "server/connection.h"
#include "server/data_center_table.h"
#include "server/discovery.h"
#include "server/server_config.h"
#include "server/server_counters.h"
#include "server/worker_table.h"
#include "sysinfo/system_info.h"

struct ServerState {
    explicit ServerState(const ServerConfig& configuration);
    ServerState(const ServerState&) = delete;
    ServerState& operator=(const ServerState&) = delete;

    const ServerConfig config;

    // Guards both tables, the closing of every record's socket and the data-center
    // hosts' sockets and countdowns. Never held together with DataLock.
    std::mutex sessionLock;
    ConnectionTable connections;
    WorkerTable<DiscoveryRecord, kDiscoveryTableSlots> discoveries;
    DataCenterTableData dataCenters;  // the configured hosts
    ConnectionRecord dataCenterRecords[kMaxDataCenterHosts];  // one per host, reused

    // The sampler's loads, written by its thread alone.
    SamplerFigures figures;
    // Sessions open, closed to make room and refused; written under the session lock.
    SessionFigures sessionFigures;
    // Local address of the latest accepted connection (or discovery request), dotted
    // text. Written under DataLock.
    char lastLocalAddress[kLocalAddressSize] = {};
    // The heartbeat and the readings the status refresh keeps between requests.
    LiveStatus live;
    // Where the published values come from: this host, this state's figures, address
    // and live status, the configured settings file. Built once the driver library is
    // loaded.
    const PublishedSources sources;
    // What the server has done since it started (the metrics endpoint publishes it).
    ServerCounters counters;
};

// Accepted connections in the table, read under the session lock.
int ConnectionCount(ServerState& server);
// Discovery requests being answered, read under the session lock.
int DiscoveryCount(ServerState& server);

// Stores address (dotted text, cut to 15 characters) as the last local address.
void StoreLastLocalAddress(ServerState& server, const char* address);
