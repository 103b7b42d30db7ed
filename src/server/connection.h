#pragma once

// The record of one TCP connection, accepted or data-center.
//
// Who holds it (a std::shared_ptr each; the last to let go frees the record):
// - an accepted connection: its table slot, its session thread and its watchdog;
// - a data-center connection: its session thread and its watchdog; its host only
//   looks on (a std::weak_ptr in ServerState).
// A record serves one connection and is never set up again. Sharing, rather than one
// owner handing the record on, is needed because the watchdog may stop waiting for a
// session that still runs, and a record closed to make room leaves the table while
// both its threads still run.
//
// Who closes the socket: the session as it ends, under the session lock (or, when the
// session's thread could not be started, whoever tried to start it). The watchdog and
// the making of room only shut the socket down, which wakes the session.

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "platform/manual_reset_event.h"
#include "platform/socket.h"
#include "platform/tls_stream.h"
#include "server/roles.h"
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

    // Accepted on the TLS listener: the session shakes hands before it serves.
    bool overTls = false;
    // True from accept until the handshake has finished: such a connection is the first
    // closed to make room. Written by the session, read under the session lock.
    std::atomic<bool> handshaking{false};
    // The session's TLS stream once it has begun: all its receives and sends go through
    // it. Used by the session thread alone (SendWholeMessage included).
    std::unique_ptr<TlsStream> tls;
    // The verified master's role (nullopt: none) and its rights; a plain master has all.
    std::optional<std::string> role;
    unsigned rights = kRightsAll;
};

using ConnectionHandle = std::shared_ptr<ConnectionRecord>;

constexpr int kConnectionTableSlots = 32;
using ConnectionTable = WorkerTable<ConnectionHandle, kConnectionTableSlots>;
