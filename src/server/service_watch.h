#pragma once

// What the service manager hears from a running server (platform/service_manager.h):
// readiness once the listener is open and the threads run, a status line with the
// sessions now and then, and, while it watches, liveness pings only while every loop it
// judges goes round (LoopPulse). Outside a service manager that listens, nothing runs.

#include <cstdint>
#include <string>

#include "platform/loop_pulse.h"

struct ServerState;

constexpr int kMaxJudgedLoops = 3;

// Judges the loops it is given: a loop is stuck when it was neither waiting nor moved on
// between two looks.
class LoopJudge {
public:
    void Judge(const LoopPulse* pulse, const char* name);
    // The name of the first loop found stuck since the previous look, nullptr when none
    // is. The first look only learns where the loops are.
    const char* StuckLoop();

private:
    struct Judged {
        const LoopPulse* pulse;
        const char* name;
        std::uint32_t lastSeen;
    };
    Judged loops_[kMaxJudgedLoops] = {};
    int count_ = 0;
    bool looked_ = false;
};

// The status line: the sessions open, served since the start and refused.
std::string ServiceStatusText(const ServerState& server);

// Says the server is ready and, when a service manager listens, starts the thread that
// sends its status and its pings at half the watchdog's time, judging the loops of
// judge. False when that thread cannot start (then no pings go: the manager restarts
// the service, where it watches).
bool StartServiceWatch(ServerState& server, const LoopJudge& judge);
