#pragma once

// Per-connection records shared by a session thread and its watchdog, the table of
// accepted connections, and the lock that guards them.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include "server/data_center_table.h"
#include "platform/manual_reset_event.h"
#include "platform/socket.h"

struct ConnectionRecord {
    // 0 once closed. Closed under SessionLock, exactly once.
    std::atomic<SocketHandle> socket{0};
    Ipv4Endpoint peer{};  // zero for data-center connections
    std::thread::id sessionThread{};
    std::atomic<int> running{0};
    std::atomic<int> idleCount{0};
    // Set by the accept loop while it waits for the session to start, and dropped after
    // the wait; startLock makes a late session see it gone rather than signal it.
    std::mutex startLock;
    std::shared_ptr<ManualResetEvent> startEvent;
    int dataCenter = 0;                // 1: one of the fixed data-center records
    DataCenterHost* owner = nullptr;   // the data-center host of such a record

    // Threads that may still use the record (session, watchdog); the last one to let go
    // releases an accepted connection's record.
    std::atomic<int> holders{0};
    // Guarded by SessionLock: the session will not use the socket again, so whoever
    // finds it open may close it.
    bool sessionFinished = false;
    // Set by the watchdog when it ends the connection: the session stops waiting for
    // requests at its next look (a shut-down socket does not wake a blocked receive
    // on every platform).
    std::atomic<bool> closing{false};
};

constexpr int kConnectionTableSlots = 32;

struct ConnectionTableData {
    ConnectionRecord* slots[kConnectionTableSlots];
    int count;  // used slots are 0 to count - 1
};

extern ConnectionTableData ConnectionTable;
extern std::mutex SessionLock;

// The server's ticks and pauses. The defaults are the production values; tests run the
// same code with shorter ones.
struct ServerTiming {
    std::chrono::milliseconds watchdogTick{20};
    int watchdogTicks = 2500;  // idle ticks before the watchdog closes the connection
    std::chrono::milliseconds sessionEndPoll{30};
    int sessionEndPolls = 100;
    std::chrono::milliseconds startWait{20000};
    std::chrono::milliseconds acceptPause{50};
    std::chrono::milliseconds acceptRetryPause{100};
    std::chrono::milliseconds pendingRetryPause{10};
    std::chrono::milliseconds replyPause{2};
    std::chrono::milliseconds listenFailPause{10};
    // How often a session waiting for a request looks whether its watchdog has ended it.
    std::chrono::milliseconds closingCheck{200};
};

extern ServerTiming ServerTimes;

// Both under SessionLock. Add returns false when all 32 slots are taken.
bool AddToConnectionTable(ConnectionRecord* record);
void RemoveFromConnectionTable(ConnectionRecord* record);

// Number of accepted connections in the table, read under SessionLock.
int ConnectionCount();

// One holder lets go; the last releases an accepted connection's record.
void ReleaseRecord(ConnectionRecord* record);

// Starts routine(record) on a detached thread; false when no thread could be started.
bool StartRecordThread(int (*routine)(ConnectionRecord*), ConnectionRecord* record,
                       std::thread::id* id = nullptr);
