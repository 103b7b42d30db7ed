#pragma once

// The two threads of one connection: the session receives requests and sends replies;
// the watchdog ends an idle connection and cleans up after it. Accepted and
// data-center connections are served alike, and each thread holds the record until it
// returns (connection.h).

#include <cstddef>
#include <cstdint>

#include "server/access_list.h"
#include "server/connection.h"
#include "server/session_room.h"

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
// its session and watchdog. When its address already holds the most sessions one
// address may (ServerConfig::maxSessionsPerAddress), that address's own oldest is closed
// to make room (OldestOfAddress); otherwise, with the table full, the connection unused
// longest is (OldestUnused); when every one is in use the new connection is refused:
// its socket is closed at once and the record let go of. Returns false then.
bool ServeAcceptedConnection(ConnectionHandle record);

// Ends the connection: a session still inside a receive or send is woken by the
// shutdown; the socket itself is closed by the session, so that its number cannot be
// reused under a session that still uses it. An accepted connection leaves the table; a
// data-center host is made due again after its send period. The caller holds the
// session lock. Doing it twice does no harm.
void CloseAndRemoveLocked(ConnectionRecord* record);

// Closes every accepted connection whose peer access no longer allows (a reload took its
// address off the list), as its watchdog would, and traces each; the others go on
// untouched. Data-center connections are never judged. Returns how many were closed.
int CloseSessionsNotAllowed(ServerState& server, const AccessList& access);

// Sends bytes on record's socket whole within the server's send time-out, in all. When
// that cannot be done, traces once to whom and how much of how much went and returns
// false: the connection must end, since a master cannot find the start of what follows
// a message cut short.
bool SendWholeMessage(const ConnectionRecord& record, const std::uint8_t* bytes, std::size_t size);
