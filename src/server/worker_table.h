#pragma once

// The mechanics shared by accepted connections, discovery requests and data-center
// connections: the fixed table of records being served, the holder count that decides
// who releases a record, and the watchdog's waits.

#include <atomic>
#include <chrono>
#include <thread>

// The records being served, in slots 0 to Count() - 1. Guarded by the server's
// session lock, which callers hold.
template <typename Record, int Slots>
class WorkerTable {
public:
    static constexpr int kSlots = Slots;

    // False when all slots are taken.
    bool Add(Record* record) {
        if (count_ >= Slots) return false;
        slots_[count_++] = record;
        return true;
    }

    // The last record moves into the freed slot.
    void Remove(Record* record) {
        for (int i = 0; i < count_; ++i) {
            if (slots_[i] != record) continue;
            int last = --count_;
            slots_[i] = slots_[last];
            slots_[last] = nullptr;
            return;
        }
    }

    int Count() const { return count_; }
    Record* Slot(int slot) const { return slots_[slot]; }

private:
    Record* slots_[Slots] = {};
    int count_ = 0;
};

// One holder of a record lets go; true for the last one, which releases the record.
inline bool LetGo(std::atomic<int>& holders) {
    return holders.fetch_sub(1, std::memory_order_acq_rel) == 1;
}

// The watchdog's wait: tick by tick while the worker runs, counting the ticks since its
// last activity (the worker shows activity by setting idleCount to 0). Returns once the
// worker has ended or more than limit ticks have passed without activity.
inline void WaitWhileServed(const std::atomic<int>& running, std::atomic<int>& idleCount,
                            std::chrono::milliseconds tick, int limit) {
    for (;;) {
        std::this_thread::sleep_for(tick);
        if (running.load() == 0) return;
        if (idleCount.fetch_add(1) + 1 > limit) return;
    }
}

// Waits at most polls x poll for a worker to end.
inline void WaitForWorkerEnd(const std::atomic<int>& running, std::chrono::milliseconds poll,
                             int polls) {
    for (int i = 0; i < polls && running.load() != 0; ++i) std::this_thread::sleep_for(poll);
}
