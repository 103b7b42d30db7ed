#include "server/connection.h"

#include <system_error>

ConnectionTableData ConnectionTable = {};
std::mutex SessionLock;
ServerTiming ServerTimes;

bool AddToConnectionTable(ConnectionRecord* record) {
    if (ConnectionTable.count >= kConnectionTableSlots) return false;
    ConnectionTable.slots[ConnectionTable.count++] = record;
    return true;
}

void RemoveFromConnectionTable(ConnectionRecord* record) {
    for (int i = 0; i < ConnectionTable.count; ++i) {
        if (ConnectionTable.slots[i] != record) continue;
        int last = --ConnectionTable.count;
        ConnectionTable.slots[i] = ConnectionTable.slots[last];
        ConnectionTable.slots[last] = nullptr;
        return;
    }
}

int ConnectionCount() {
    std::lock_guard<std::mutex> hold(SessionLock);
    return ConnectionTable.count;
}

void ReleaseRecord(ConnectionRecord* record) {
    // Read while still holding it: a data-center record is set up for the host's next
    // connection as soon as its last holder lets go.
    bool accepted = record->dataCenter == 0;
    if (record->holders.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    if (accepted) delete record;
}

bool StartRecordThread(int (*routine)(ConnectionRecord*), ConnectionRecord* record,
                       std::thread::id* id) {
    try {
        std::thread thread(routine, record);
        if (id != nullptr) *id = thread.get_id();
        thread.detach();
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}
