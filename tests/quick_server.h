#pragma once

// A server configuration with short ticks, for the server threads that tests run in
// this process (two seconds idle before a watchdog closes a connection), and one
// server state built from it that lives as long as the process, as the threads that
// use it may.

#include <chrono>
#include <cstdint>
#include <mutex>

#include "server/server_config.h"
#include "server/server_state.h"

inline ServerConfig QuickServerConfig() {
    using namespace std::chrono_literals;
    ServerConfig config;
    config.server.watchdogTick = 5ms;
    config.server.watchdogTicks = 400;  // two seconds idle: short, yet long beside a stall of a loaded machine
    config.server.sessionEndPoll = 2ms;
    config.server.sessionEndPolls = 10;
    config.server.startWait = 5000ms;
    config.server.closingCheck = 20ms;
    config.server.partialRequestWait = 200ms;

    config.discovery.watchdogTick = 5ms;
    config.discovery.watchdogTicks = 300;  // about 1.5 s for a reply
    config.discovery.replyEndPoll = 2ms;
    config.discovery.replyEndPolls = 10;
    config.discovery.receiveRetryPause = 5ms;
    config.discovery.requestPause = 1ms;
    config.discovery.partialRequestWait = 700ms;

    config.dataCenter.connectTimeout = 1500ms;
    return config;
}

inline ServerState& QuickServer() {
    static ServerState* server = new ServerState(QuickServerConfig());
    return *server;
}

// A holding register of server's image, written or read under the image's lock as the
// server's own threads do.
inline void SetServerHolding(ServerState& server, std::uint32_t reg, std::uint16_t value) {
    std::lock_guard<RankedMutex> hold(server.data.lock);
    SetHolding(server.data.areas, reg, value);
}

inline std::uint16_t ServerHolding(ServerState& server, std::uint32_t reg) {
    std::lock_guard<RankedMutex> hold(server.data.lock);
    return GetHolding(server.data.areas, reg);
}
