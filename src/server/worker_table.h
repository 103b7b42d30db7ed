#pragma once

// The mechanics shared by accepted connections and discovery requests: the fixed table
// of records being served, and the holder count by which a discovery request's two
// threads decide which of them releases it. (What their watchdogs wait on:
// worker_activity.h. A connection's record is shared instead: connection.h.)

#include <atomic>
#include <memory>
#include <utility>

// The records being served, in slots 0 to Count() - 1, each slot holding an Entry: a
// plain pointer, or a shared one when the slot is one of the record's holders. Guarded
// by the server's session lock, which callers hold.
template <typename Entry, int Slots>
class WorkerTable {
public:
    using Record = typename std::pointer_traits<Entry>::element_type;
    static constexpr int kSlots = Slots;

    // False when all slots are taken.
    bool Add(Entry record) {
        if (count_ >= Slots) return false;
        slots_[count_++] = std::move(record);
        return true;
    }

    // The last record moves into the freed slot. A slot that held the record shares no
    // longer: the caller must hold it to use it afterwards.
    void Remove(const Record* record) {
        for (int i = 0; i < count_; ++i) {
            if (std::to_address(slots_[i]) != record) continue;
            int last = --count_;
            if (i != last) slots_[i] = std::move(slots_[last]);
            slots_[last] = Entry{};
            return;
        }
    }

    int Count() const { return count_; }
    Record* Slot(int slot) const { return std::to_address(slots_[slot]); }

private:
    Entry slots_[Slots] = {};
    int count_ = 0;
};

// One holder of a record lets go; true for the last one, which releases the record.
inline bool LetGo(std::atomic<int>& holders) {
    return holders.fetch_sub(1, std::memory_order_acq_rel) == 1;
}
