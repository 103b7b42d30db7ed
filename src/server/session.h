#pragma once

// The two threads of one connection: the session receives requests and sends replies;
// the watchdog ends an idle connection and cleans up after it. Accepted and
// data-center connections are served alike, and each thread holds the record until it
// returns (connection.h).

#include <chrono>

#include "server/connection.h"

// Serves record until the peer closes, a receive or send fails, or the watchdog closes
// the socket; then closes the socket. Returns 0.
int ModSrv_Thread(ConnectionHandle record);

// Waits while the session runs and requests arrive, then shuts the socket down, takes
// the record out of the table (or makes its data-center host due again) and waits a
// little for the session to end. Returns 0.
int ModSrvWDog_Thread(ConnectionHandle record);

// Starts the session on record and waits for it to say it runs (the server's start
// wait): beforeWait (if any) is traced once the thread is started, timedOut when the
// wait runs out. Then starts its watchdog. When either thread cannot be started the
// connection ends at once, as its watchdog would end it: its socket closed, the record
// out of the table or its host due again. False when the session could not be started.
bool StartConnectionThreads(const ConnectionHandle& record, const char* beforeWait, const char* timedOut);

// Enters an accepted connection's record (whose server is set) in the table and starts
// its session and watchdog. With the table full, the connection unused longest is closed
// to make room (OldestUnused); when every one is in use the new connection is refused:
// its socket is closed at once and the record let go of. Returns false then.
bool ServeAcceptedConnection(ConnectionHandle record);

// The accepted connection of table whose latest request (or connect) lies furthest
// back, when that is at least unusedAfter before now; nullptr when every one is in use.
// Data-center records are never chosen; of equally old ones, the first in the table.
ConnectionRecord* OldestUnused(const ConnectionTable& table, WorkerActivity::Clock::time_point now,
                               std::chrono::milliseconds unusedAfter);
