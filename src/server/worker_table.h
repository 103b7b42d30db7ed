#pragma once

// The fixed table of records being served, shared by accepted connections and
// discovery requests. (What their watchdogs wait on: worker_activity.h; who holds their
// records: connection.h and discovery.h.)

#include <memory>
#include <utility>

// The records being served, in slots 0 to Count() - 1, each slot one of its record's
// holders (an Entry is a std::shared_ptr). Guarded by the server's session lock, which
// callers hold.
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
