#pragma once

// Whether a thread's loop still goes round, cheaply enough for every pass: the loop
// marks where it waits by design (for a connection, a datagram, its next sample), and
// the count of those marks moves on each pass. Odd while it waits, even while it works.
// A watcher that looks now and then takes the loop for alive while it waits there, or
// when the count has moved since its last look; a loop stuck anywhere else (a lock
// never released, a call that never returns) is seen as stuck from the second look on.

#include <atomic>
#include <cstdint>

class LoopPulse {
public:
    void EnterWait() { beats_.fetch_add(1, std::memory_order_relaxed); }
    void LeaveWait() { beats_.fetch_add(1, std::memory_order_relaxed); }

    // Alive since the look that left *lastSeen (0 before the first): waiting now, or
    // moved on since. Keeps what it saw in *lastSeen for the next look.
    bool AliveSince(std::uint32_t* lastSeen) const {
        const std::uint32_t now = beats_.load(std::memory_order_relaxed);
        const bool alive = (now & 1U) != 0 || now != *lastSeen;
        *lastSeen = now;
        return alive;
    }

private:
    std::atomic<std::uint32_t> beats_{0};
};

// Marks the scope as the loop's own wait; no pulse, no mark.
class PulseWait {
public:
    explicit PulseWait(LoopPulse* pulse) : pulse_(pulse) {
        if (pulse_ != nullptr) pulse_->EnterWait();
    }
    ~PulseWait() {
        if (pulse_ != nullptr) pulse_->LeaveWait();
    }
    PulseWait(const PulseWait&) = delete;
    PulseWait& operator=(const PulseWait&) = delete;

private:
    LoopPulse* pulse_;
};
