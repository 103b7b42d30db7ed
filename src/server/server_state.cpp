#include "server/server_state.h"

#include <cstring>

#include "sysinfo/register_image.h"

ServerState::ServerState(const ServerConfig& configuration)
    : config(configuration),
      dataCenters(configuration.dataCenters),
      sources(SystemSources(configuration.settingsPath, figures, lastLocalAddress, live,
                            &sessionFigures)) {}

int ConnectionCount(ServerState& server) {
    std::lock_guard<std::mutex> hold(server.sessionLock);
    return server.connections.Count();
}

int DiscoveryCount(ServerState& server) {
    std::lock_guard<std::mutex> hold(server.sessionLock);
    return server.discoveries.Count();
}

void StoreLastLocalAddress(ServerState& server, const char* address) {
    std::lock_guard<std::recursive_mutex> hold(DataLock);
    std::strncpy(server.lastLocalAddress, address, sizeof(server.lastLocalAddress) - 1);
    server.lastLocalAddress[sizeof(server.lastLocalAddress) - 1] = '\0';
}
