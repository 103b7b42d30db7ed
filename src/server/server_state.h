#pragma once

// Everything the server's threads share, owned by one value that lives as long as they
// do: the configuration, the lock and tables of the connections and discovery
// requests, the data-center hosts and their records, the register image the server
// publishes and where its values come from.

#include <atomic>
#include <memory>
#include <mutex>

#include "modbus/request_processing.h"
#include "platform/loop_pulse.h"
#include "platform/ranked_mutex.h"

#include "measure/sampler.h"
#include "server/connection.h"
#include "server/data_center_table.h"
#include "server/discovery_record.h"
#include "server/server_config.h"
#include "server/server_counters.h"
#include "server/tls_context_holder.h"
#include "server/settings_snapshot.h"
#include "server/worker_table.h"
#include "sysinfo/system_info.h"

// What the server keeps of one configured data-center host while it runs, beside the
// host's address, port and send period in the configuration. Read and written under the
// session lock; the data-center thread, which alone changes setting, also reads it
// without, and a connection's threads read its address without (a slot's setting is
// replaced only once no thread holds its previous record).
struct DataCenterHostState {
    DataCenterHost setting{};  // the host's configuration, as the latest settings have it
    bool inUse = false;        // the slot runs a configured host
    std::uint16_t countdown = 0;  // passes left until the next attempt
    bool connected = false;  // a connection of its own is served, from its announcement on
};

// The loops whose liveness the service manager's watchdog hears of (service_watch.h):
// each marks the wait it makes by design.
struct ServerPulses {
    LoopPulse accept;     // MODListen_Thread: blocked in accept
    LoopPulse tlsAccept;  // the same loop on the TLS port
    LoopPulse sampler;    // QvPLC_Thread: asleep until its next sample
    LoopPulse discovery;  // DiscoverListen_Thread: waiting for a datagram or for its port
};
class MetricsListener;

struct ServerState {
    explicit ServerState(const ServerConfig& configuration);
    ~ServerState();
    ServerState(const ServerState&) = delete;
    ServerState& operator=(const ServerState&) = delete;

    // What the server was started with. The parts a reload changes (the access list and
    // the share per address, the request options, the data-center hosts, the metrics
    // endpoint) are read from settings instead, once per use.
    const ServerConfig config;
    // The settings in force: config at first, replaced whole by each reload.
    SettingsSnapshot settings{config};

    // Guards both tables, the closing of every record's socket and the data-center
    // hosts' states. Never held together with data.lock (one rank).
    RankedMutex sessionLock{lock_rank::kSessions, "the session lock"};
    ConnectionTable connections;
    WorkerTable<DiscoveryHandle, kDiscoveryTableSlots> discoveries;
    // The configured hosts as they run, one slot each: at start-up those of
    // config.dataCenters in their order; after a reload a kept host keeps its slot, a
    // new one takes a slot that is not in use once the previous host's record has expired.
    DataCenterHostState dataCenterHosts[kMaxDataCenterHosts];
    // Each host's latest connection, looked on but not held: expired once its session and
    // watchdog have let go. Used by the data-center thread alone.
    std::weak_ptr<ConnectionRecord> dataCenterRecords[kMaxDataCenterHosts];

    // The sampler's loads, written by its thread alone.
    SamplerFigures figures;
    // Sessions open, closed to make room and refused; written under the session lock.
    SessionFigures sessionFigures;
    // Local address of the latest accepted connection (or discovery request), dotted
    // text. Written and read under data.lock.
    char lastLocalAddress[kLocalAddressSize] = {};
    // The heartbeat and the readings the status refresh keeps between requests.
    LiveStatus live;
    // What the latest identification fill learned (host name, board library status).
    // Written and read under data.lock.
    FillMemory fill;
    // The extended figures: the volumes the sampler keeps, the sources' reading ages and
    // where the refresh reads them (used only with config.extendedFigures).
    VolumeTable volumes;
    ReadingAges ages;
    const ExtendedSources extended{&volumes, &ages, ReadUptimeSeconds};
    // Where the published values come from: this host, this state's figures, address
    // and live status, the configured settings file. Built once the driver library is
    // loaded.
    const PublishedSources sources;
    // What the server has done since it started (the metrics endpoint publishes it).
    ServerCounters counters;
    ServerPulses pulses;
    // The TLS listener's certificates as they are now (loaded at start-up when
    // config.tls.port is set, looked at again before handshakes).
    TlsContextHolder tlsContext{config.tls};
    // The register image the masters read and write, and its lock: every read or write
    // of the image, of lastLocalAddress and of fill holds it.
    DataImage data;
    // How requests refresh and refill data: from sources.
    PublishedRefresh refresh{sources};
    // The metrics endpoint while it runs (started, and restarted by a reload, by the
    // server's start-up and reload threads only, one after the other); nullptr: none.
    std::unique_ptr<MetricsListener> metrics;
    // The data-center thread has been started (at start-up, or by the first reload that
    // names a host).
    std::atomic<bool> dataCenterThread{false};
    // Where the identify replies to discovery requests are filled, so that they leave
    // data as it is. Written and read under data.lock.
    const std::unique_ptr<RegisterImageAreas> discoveryScratch{new RegisterImageAreas()};
};

// The image requests to this server are served from, with its refreshes.
inline ServedImage ServedImageOf(ServerState& server) { return ServedImage{server.data, server.refresh}; }

// How many data-center hosts the server was started with: the configured ones, at most
// the table's.
inline int DataCenterHostCount(const ServerState& server) {
    const int count = server.config.dataCenters.count;
    return count < kMaxDataCenterHosts ? count : kMaxDataCenterHosts;
}

// Discovery requests being answered, read under the session lock.
int DiscoveryCount(ServerState& server);

// Stores address (dotted text, cut to 15 characters) as the last local address.
void StoreLastLocalAddress(ServerState& server, const char* address);
