#pragma once

// The two threads of one connection: the session receives requests and sends replies;
// the watchdog ends an idle connection and cleans up after it.

#include "server/connection.h"

// Serves record until the peer closes, a receive or send fails, or the watchdog closes
// the socket. Returns 0.
int ModSrv_Thread(ConnectionRecord* record);

// Waits while the session runs and requests arrive, then closes the socket, takes the
// record out of the table (or makes its data-center host due again) and lets go of it.
// Returns 0.
int ModSrvWDog_Thread(ConnectionRecord* record);

// Enters an accepted connection's record in the table and starts its session and
// watchdog. With the table full the connection is refused: its socket is closed at once
// and the record released. Returns false then.
bool ServeAcceptedConnection(ConnectionRecord* record);
