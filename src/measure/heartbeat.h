#pragma once

// The heartbeat of holding register 1: one count per 100 ms tick, wrapping at 16 bits.
// It is worked out from the clock when it is read, so nothing has to wake every tick
// to count it. Setting it (a master's write, the image being cleared) makes the count go
// on from the value set.

#include <atomic>
#include <chrono>
#include <cstdint>

class Heartbeat {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds kTick{100};

    // Counts from 0 as of now.
    explicit Heartbeat(Clock::time_point (*now)() = Clock::now);

    // The value last set plus the whole ticks since, modulo 65536. A clock that reads
    // earlier than the moment of the last Set counts no tick.
    std::uint16_t Count() const;
    // The count goes on from value, as of now.
    void Set(std::uint16_t value);

private:
    std::uint64_t MillisecondsSinceOrigin() const;

    Clock::time_point (*now_)();
    const Clock::time_point origin_;
    // Milliseconds since origin_ of the last Set, shifted left by 16, and the value set
    // in the low 16 bits: one word, so a reader never sees a value with another's time.
    std::atomic<std::uint64_t> base_;
};
