#pragma once

// The mechanics shared by accepted connections, discovery requests and data-center
// connections: the fixed table of records being served and the holder count that
// decides who releases a record. (What their watchdogs wait on: worker_activity.h.)

#include <atomic>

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
