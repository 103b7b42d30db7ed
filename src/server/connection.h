#pragma once

// The record of one TCP connection, accepted or data-center, shared by its session
// thread and its watchdog.

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/manual_reset_event.h"
#include "platform/socket.h"
#include "server/data_center_table.h"
#include "server/worker_activity.h"
#include "server/worker_table.h"

struct ServerState;

struct ConnectionRecord {
    ServerState* server = nullptr;  // the server whose tables, lock and timing it uses
    // 0 once closed. Closed under the server's session lock, exactly once.
    std::atomic<SocketHandle> socket{0};
    Ipv4Endpoint peer{};  // zero for data-center connections
    std::thread::id sessionThread{};
    // The session's run and its latest request (junk answered as one included; bytes
    // still waiting for the rest of their request are none); before the first, the
    // time it connected.
    WorkerActivity session;
    // Set by the starting side while it waits for the session to start, and dropped
    // after the wait; startLock makes a late session see it gone rather than signal it.
    std::mutex startLock;
    std::shared_ptr<ManualResetEvent> startEvent;
    int dataCenter = 0;                // 1: one of the fixed data-center records
    DataCenterHost* owner = nullptr;   // the data-center host of such a record

    // Threads that may still use the record (session, watchdog); the last one to let go
    // releases an accepted connection's record.
    std::atomic<int> holders{0};
    // Guarded by the session lock: the session will not use the socket again, so
    // whoever finds it open may close it.
    bool sessionFinished = false;
    // Set by the watchdog when it ends the connection: the session stops waiting for
    // requests at its next look (a shut-down socket does not wake a blocked receive
    // on every platform).
    std::atomic<bool> closing{false};
};

constexpr int kConnectionTableSlots = 32;
using ConnectionTable = WorkerTable<ConnectionRecord, kConnectionTableSlots>;

// One holder lets go; the last releases an accepted connection's record.
void ReleaseRecord(ConnectionRecord* record);
