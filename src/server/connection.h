#pragma once

// The record of one TCP connection, accepted or data-center.
//
// Who holds it: every record is made for one connection and shared (std::shared_ptr)
// by those that use it, and the last of them to let go frees it. An accepted
// connection's record is held by its table slot, its session thread and its watchdog;
// a data-center connection's by its session thread and its watchdog, while its host
// only looks on (a std::weak_ptr in ServerState). Neither kind is ever set up again: the
// next connection gets a record of its own. Shared holding was chosen over one owner
// with hand-offs because the watchdog may give up waiting for a session that still
// runs, and a record closed to make room leaves the table while both its threads go
// on: with one owner each of those would need a hand-off of its own.
//
// Who closes the socket: the session, at its end, under the session lock; when its
// thread cannot be started, the side that tried to start it. The watchdog and the
// making of room only shut it down, which wakes the session.

#include <atomic>
#include <memory>
#include <thread>

#include "platform/manual_reset_event.h"
#include "platform/socket.h"
#include "server/worker_activity.h"
#include "server/worker_table.h"

struct ServerState;
struct DataCenterHostState;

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
    // Set by the session once it runs; the side that started it waits for it a while.
    ManualResetEvent started;
    // The data-center host of a data-center connection; nullptr for an accepted one.
    DataCenterHostState* host = nullptr;
    // Set by the watchdog when it ends the connection: the session stops waiting for
    // requests at its next look (a shut-down socket does not wake a blocked receive
    // on every platform).
    std::atomic<bool> closing{false};
};

using ConnectionHandle = std::shared_ptr<ConnectionRecord>;

constexpr int kConnectionTableSlots = 32;
using ConnectionTable = WorkerTable<ConnectionHandle, kConnectionTableSlots>;
