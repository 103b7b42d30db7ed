#include "server/service_watch.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

#include "diagnostics/operator_event.h"
#include "platform/detached_thread.h"
#include "platform/service_manager.h"
#include "server/server_state.h"

namespace {

// The status line changes with every session; the manager hears of it at most this often.
constexpr std::chrono::seconds kStatusPeriod{10};

struct Watch {
    ServerState* server;
    LoopJudge judge;
    std::chrono::microseconds pingPeriod;  // 0: the manager does not watch
};

// Pings while every judged loop goes round; a stuck one is said once and stops them,
// so that the manager ends and restarts the service.
void PingIfAlive(LoopJudge& judge, const char** saidStuck) {
    const char* stuck = judge.StuckLoop();
    if (stuck == nullptr) {
        NotifyWatchdog();
        *saidStuck = nullptr;
        return;
    }
    if (*saidStuck == stuck) return;
    *saidStuck = stuck;
    DebugMessage("\r\n<the %s does not go round: no more watchdog pings>", stuck);
    OperatorEvent(EventKind::kFailure, "the %s does not go round: the watchdog pings stop", stuck);
}

int ServiceWatch_Thread(Watch watch) {
    using Clock = std::chrono::steady_clock;
    const auto wake = watch.pingPeriod.count() > 0
                          ? std::min<Clock::duration>(watch.pingPeriod, kStatusPeriod)
                          : Clock::duration(kStatusPeriod);
    std::string said = ServiceStatusText(*watch.server);
    auto nextStatus = Clock::now() + kStatusPeriod;
    const char* saidStuck = nullptr;
    for (auto due = Clock::now() + wake;;) {
        std::this_thread::sleep_until(due);
        // Looks a whole period apart, even after a late wake: two looks in a row would
        // find a loop that is busy for a moment stuck.
        due = std::max(due + wake, Clock::now() + wake / 2);
        if (watch.pingPeriod.count() > 0) PingIfAlive(watch.judge, &saidStuck);
        if (Clock::now() < nextStatus) continue;
        nextStatus = Clock::now() + kStatusPeriod;
        std::string status = ServiceStatusText(*watch.server);
        if (status != said) NotifyStatus(status.c_str());
        said = status;
    }
}

}  // namespace

void LoopJudge::Judge(const LoopPulse* pulse, const char* name) {
    if (count_ < kMaxJudgedLoops) loops_[count_++] = Judged{pulse, name, 0};
}

const char* LoopJudge::StuckLoop() {
    const char* stuck = nullptr;
    for (int i = 0; i < count_; ++i) {
        bool alive = loops_[i].pulse->AliveSince(&loops_[i].lastSeen);
        if (looked_ && !alive && stuck == nullptr) stuck = loops_[i].name;
    }
    looked_ = true;
    return stuck;
}

std::string ServiceStatusText(const ServerState& server) {
    char text[160];
    const std::uint64_t refused =
        server.counters.refusedByAccessList.load(std::memory_order_relaxed) +
        server.sessionFigures.refused.load(std::memory_order_relaxed);
    std::snprintf(text, sizeof(text),
                  "%u session(s) open, %llu served since the start, %llu refused",
                  static_cast<unsigned>(server.sessionFigures.open.load(std::memory_order_relaxed)),
                  static_cast<unsigned long long>(
                      server.counters.sessionsServed.load(std::memory_order_relaxed)),
                  static_cast<unsigned long long>(refused));
    return text;
}

bool StartServiceWatch(ServerState& server, const LoopJudge& judge) {
    if (!ServiceManagerListens()) return true;
    NotifyStoppingOnTermination();
    Watch watch{&server, judge, std::chrono::microseconds(WatchdogMicroseconds() / 2)};
    watch.judge.StuckLoop();  // where the loops are now
    char ready[200];
    std::snprintf(ready, sizeof(ready), "READY=1\nSTATUS=%s", ServiceStatusText(server).c_str());
    NotifyServiceManager(ready);
    return StartDetachedThread(nullptr, ServiceWatch_Thread, watch);
}
