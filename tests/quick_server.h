#pragma once

// A server configuration with short ticks, for the server threads that tests run in
// this process (two seconds idle before a watchdog closes a connection), and one
// server state built from it that lives as long as the process, as the threads that
// use it may.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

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
    // Every test sender shares 127.0.0.1: a budget no test reaches unless it means to.
    config.discovery.budget = {1ms, 100000};

    config.dataCenter.connectTimeout = 1500ms;
    return config;
}

inline ServerState& QuickServer() {
    static ServerState* server = new ServerState(QuickServerConfig());
    return *server;
}

// Accepted connections in server's table, read under the session lock as the server's
// own threads do.
inline int ConnectionCount(ServerState& server) {
    std::lock_guard<RankedMutex> hold(server.sessionLock);
    return server.connections.Count();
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

// Holds server's image lock on a thread of its own for as long as it lives, as a request
// that takes long would. The test's own thread stays free to look at the tables under
// the session lock, which is never taken together with the image's.
class ImageLockHeldElsewhere {
public:
    explicit ImageLockHeldElsewhere(ServerState& server)
        : holder_([this, &server] {
              std::lock_guard<RankedMutex> hold(server.data.lock);
              std::unique_lock<std::mutex> state(lock_);
              held_ = true;
              changed_.notify_all();
              changed_.wait(state, [this] { return released_; });
          }) {
        std::unique_lock<std::mutex> state(lock_);
        changed_.wait(state, [this] { return held_; });
    }
    ImageLockHeldElsewhere(const ImageLockHeldElsewhere&) = delete;
    ImageLockHeldElsewhere& operator=(const ImageLockHeldElsewhere&) = delete;

    ~ImageLockHeldElsewhere() {
        {
            std::lock_guard<std::mutex> state(lock_);
            released_ = true;
        }
        changed_.notify_all();
        holder_.join();
    }

private:
    std::mutex lock_;
    std::condition_variable changed_;
    bool held_ = false;
    bool released_ = false;
    std::thread holder_;  // last: it starts once the rest is built
};
