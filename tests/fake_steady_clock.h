#pragma once

// A steady clock that moves only when a test moves it (forward, or back to show what
// a clock that steps back does).

#include <atomic>
#include <chrono>

struct FakeSteadyClock {
    using Clock = std::chrono::steady_clock;
    static inline std::atomic<Clock::rep> ticks{Clock::duration(std::chrono::hours(1)).count()};

    static Clock::time_point Now() { return Clock::time_point(Clock::duration(ticks.load())); }
    static void Advance(Clock::duration by) { ticks += by.count(); }
    static void Set(Clock::time_point when) { ticks = when.time_since_epoch().count(); }
};
