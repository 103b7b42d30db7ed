#include "server/session_room.h"

namespace {

// Calls visit(record) for every accepted connection of table, in slot order.
template <typename Visit>
void ForEachAccepted(const ConnectionTable& table, Visit visit) {
    for (int slot = 0; slot < table.Count(); ++slot) {
        ConnectionRecord* record = table.Slot(slot);
        if (record != nullptr && record->host == nullptr) visit(record);
    }
}

// Keeps in *oldest whichever of it and record had its latest request first.
void KeepOlder(ConnectionRecord** oldest, ConnectionRecord* record) {
    if (*oldest == nullptr || record->session.LastActivity() < (*oldest)->session.LastActivity()) {
        *oldest = record;
    }
}

}  // namespace

ConnectionRecord* OldestUnused(const ConnectionTable& table, WorkerActivity::Clock::time_point now,
                               std::chrono::milliseconds unusedAfter) {
    ConnectionRecord* oldest = nullptr;
    // A handshake not yet finished is no use at all, however young: those go first.
    ForEachAccepted(table, [&](ConnectionRecord* record) {
        if (record->handshaking.load()) KeepOlder(&oldest, record);
    });
    if (oldest != nullptr) return oldest;
    ForEachAccepted(table, [&](ConnectionRecord* record) {
        if (now - record->session.LastActivity() >= unusedAfter) KeepOlder(&oldest, record);
    });
    return oldest;
}

ConnectionRecord* OldestOfAddress(const ConnectionTable& table, std::uint32_t address, int limit) {
    if (limit <= 0) return nullptr;
    ConnectionRecord* oldest = nullptr;
    int held = 0;
    ForEachAccepted(table, [&](ConnectionRecord* record) {
        if (record->peer.address != address) return;
        ++held;
        KeepOlder(&oldest, record);  // an unused one, if any, is the oldest
    });
    return held >= limit ? oldest : nullptr;
}
