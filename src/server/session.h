#pragma once

// The two threads of one connection: the session receives requests and sends replies;
// the watchdog ends an idle connection and cleans up after it. Accepted and
// data-center connections are served alike.

#include <chrono>

#include "server/connection.h"

// Serves record until the peer closes, a receive or send fails, or the watchdog closes
// the socket. Returns 0.
int ModSrv_Thread(ConnectionRecord* record);

// Waits while the session runs and requests arrive, then closes the socket, takes the
// record out of the table (or makes its data-center host due again) and lets go of it.
// Returns 0.
int ModSrvWDog_Thread(ConnectionRecord* record);

// Starts the session on record and waits for it to say it runs (the server's start
// wait): beforeWait (if any) is traced once the thread is started, timedOut when the
// wait runs out. False when the thread could not be started.
bool StartSession(ConnectionRecord& record, const char* beforeWait, const char* timedOut);

// Starts the watchdog on record; false when its thread could not be started.
bool StartWatchdog(ConnectionRecord& record);

// Enters an accepted connection's record (whose server is set) in the table and starts
// its session and watchdog. With the table full, the connection unused longest is closed
// to make room (OldestUnused); when every one is in use the new connection is refused:
// its socket is closed at once and the record released. Returns false then.
bool ServeAcceptedConnection(ConnectionRecord* record);

// The accepted connection of table whose latest request (or connect) lies furthest
// back, when that is at least unusedAfter before now; nullptr when every one is in use.
// Data-center records are never chosen; of equally old ones, the first in the table.
ConnectionRecord* OldestUnused(const ConnectionTable& table, WorkerActivity::Clock::time_point now,
                               std::chrono::milliseconds unusedAfter);
