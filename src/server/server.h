#pragma once

// The server's main routine and its TCP accept loop.

#include <string>

#include "platform/owned_socket.h"
#include "platform/socket.h"
#include "server/accept_pause.h"
#include "server/server_config.h"
#include "server/server_state.h"

// Fills the register image, opens the TCP listener, starts the background threads and
// runs MODListen_Thread on the calling thread, holding the accept loop at acceptGate;
// it returns only when the listener cannot be opened. Then nothing else has been
// started: "cannot listen on TCP port N: <reason>" has gone to standard error and the
// log file, and into *failure when given; the result is the socket error code.
int RunModServer(const ServerConfig& config, PauseGate& acceptGate, std::string* failure = nullptr);

// Accepts masters on listener for the life of the process, waiting at acceptGate
// before each accept and before serving what it accepted.
void MODListen_Thread(ServerState& server, SocketHandle listener, PauseGate& acceptGate);

// Creates the listening socket, bound to the listen port and listening (tracing each
// failure); none, with the socket error code in *error, when any step failed.
OwnedSocket OpenModbusListener(const ServerState& server, int* error);

// Accepts one connection on listener and hands it to a session and a watchdog, then
// pauses the accept pause. A connection the access list refuses is closed at once and
// the call returns without a pause.
void AcceptOneConnection(ServerState& server, SocketHandle listener, PauseGate& acceptGate);
