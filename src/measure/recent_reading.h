#pragma once

// A reading that costs the system real work (a kernel file generated on every read, a
// model-specific register read on a processor), kept for a short while and handed out
// again to whoever asks meanwhile. Each new one is taken only when asked for, so a
// host that nobody reads pays nothing.

#include <chrono>
#include <mutex>

template <typename Value>
class RecentReading {
public:
    using Clock = std::chrono::steady_clock;

    RecentReading(std::chrono::milliseconds maxAge, Clock::time_point (*now)())
        : maxAge_(maxAge), now_(now) {}

    // The kept reading while it is younger than maxAge; otherwise a new one from take()
    // (a failed reading included), kept from the moment it was asked for. A clock that
    // reads earlier than the kept reading's moment takes a new one.
    template <typename Take>
    Value Get(Take&& take) {
        std::lock_guard<std::mutex> hold(lock_);
        const Clock::time_point now = now_();
        if (!taken_ || now - takenAt_ >= maxAge_ || now < takenAt_) {
            value_ = take();
            takenAt_ = now;
            taken_ = true;
        }
        return value_;
    }

    // The reading Get handed out last (a value-initialised one before the first), without
    // taking a new one.
    Value Last() {
        std::lock_guard<std::mutex> hold(lock_);
        return value_;
    }

private:
    const std::chrono::milliseconds maxAge_;
    Clock::time_point (*const now_)();
    std::mutex lock_;
    bool taken_ = false;
    Clock::time_point takenAt_{};
    Value value_{};
};
