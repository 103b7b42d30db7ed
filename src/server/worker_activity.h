#pragma once

// What a watchdog watches of its worker (a session or a discovery reply): whether it
// runs, and when it was last active. The watchdog sleeps until the worker's idle
// deadline or until the worker ends, never tick by tick; activity only moves the
// deadline, with one atomic store, so it costs a request next to nothing.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

class WorkerActivity {
public:
    using Clock = std::chrono::steady_clock;

    // The worker runs, active now.
    void Begin();
    // The worker was active now, or at the time given.
    void Touch() { Touch(Clock::now()); }
    void Touch(Clock::time_point at) { lastActivity_.store(at.time_since_epoch().count()); }
    // The worker has ended; wakes its watchdog.
    void End();

    bool Running() const { return running_.load(); }
    Clock::time_point LastActivity() const {
        return Clock::time_point(Clock::duration(lastActivity_.load()));
    }

    // Waits until the worker has ended (true) or has been idle for idleLimit (false).
    bool WaitWhileActive(std::chrono::milliseconds idleLimit);
    // Waits at most limit for the worker to end; true when it has.
    bool WaitForEnd(std::chrono::milliseconds limit);

private:
    std::mutex lock_;
    std::condition_variable changed_;
    std::atomic<bool> running_{false};
    std::atomic<Clock::rep> lastActivity_{0};
};
