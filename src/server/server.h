#pragma once

// The server's main routine and its TCP accept loop.

#include "platform/socket.h"
#include "server/accept_pause.h"
#include "server/server_config.h"
#include "server/server_state.h"

// Fills the register image, starts the background threads and runs MODListen_Thread on
// the calling thread, holding the accept loop at acceptGate. Returns 0, and only when
// the listening socket cannot be created.
int RunModServer(const ServerConfig& config, PauseGate& acceptGate);

// Accepts masters on the listen port for the life of the process, waiting at
// acceptGate before each accept and before serving what it accepted.
void MODListen_Thread(ServerState& server, PauseGate& acceptGate);

// Creates the listening socket on the listen port (tracing bind and listen failures);
// 0 when no socket could be created.
SocketHandle OpenModbusListener(const ServerState& server);

// Accepts one connection on listener and hands it to a session and a watchdog, then
// pauses the accept pause. A connection the access list refuses is closed at once and
// the call returns without a pause.
void AcceptOneConnection(ServerState& server, SocketHandle listener, PauseGate& acceptGate);
