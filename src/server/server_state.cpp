#include "server/server_state.h"

#include <cstring>

#include "server/metrics_listener.h"

ServerState::ServerState(const ServerConfig& configuration)
    : config(configuration),
      sources(SystemSources(configuration.settingsPath, figures, lastLocalAddress, live, fill,
                            &sessionFigures, configuration.extendedFigures ? &extended : nullptr)) {
    for (int i = 0; i < DataCenterHostCount(*this); ++i) {
        dataCenterHosts[i].setting = config.dataCenters.hosts[i];
        dataCenterHosts[i].inUse = true;
    }
    if (config.tls.port != 0) SizeRoleRefusals(counters, config.tls.roles);
}

// The endpoint's workers read the image and the counters: they stop before those go.
ServerState::~ServerState() { metrics.reset(); }

int DiscoveryCount(ServerState& server) {
    std::lock_guard<RankedMutex> hold(server.sessionLock);
    return server.discoveries.Count();
}

void StoreLastLocalAddress(ServerState& server, const char* address) {
    std::lock_guard<RankedMutex> hold(server.data.lock);
    std::strncpy(server.lastLocalAddress, address, sizeof(server.lastLocalAddress) - 1);
    server.lastLocalAddress[sizeof(server.lastLocalAddress) - 1] = '\0';
}
