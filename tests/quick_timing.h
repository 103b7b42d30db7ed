#pragma once

// Short ticks for the server threads that tests run in this process. Set once, before
// the first of those threads starts, and never changed afterwards, since the threads
// read the timing records while they run.

#include <chrono>
#include <mutex>

#include "server/connection.h"
#include "server/discovery.h"

inline void UseQuickServerTiming() {
    static std::once_flag once;
    std::call_once(once, [] {
        using namespace std::chrono_literals;
        ServerTiming server;
        server.watchdogTick = 5ms;
        server.watchdogTicks = 200;  // about one second idle
        server.sessionEndPoll = 2ms;
        server.sessionEndPolls = 10;
        server.startWait = 5000ms;
        server.closingCheck = 20ms;
        ServerTimes = server;

        DiscoveryTiming discovery;
        discovery.watchdogTick = 5ms;
        discovery.watchdogTicks = 300;  // about 1.5 s for a reply
        discovery.replyEndPoll = 2ms;
        discovery.replyEndPolls = 10;
        discovery.receiveRetryPause = 5ms;
        discovery.requestPause = 1ms;
        DiscoveryTimes = discovery;
    });
}
