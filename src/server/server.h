#pragma once

// The server's main routine and its TCP accept loop.

#include <string>

#include "platform/owned_socket.h"
#include "platform/socket.h"
#include "server/accept_pause.h"
#include "server/server_config.h"
#include "server/server_state.h"

// Fills the register image, opens the TCP listener (unless TlsConfig::plainTcp is off)
// and the TLS listener (with TlsConfig::port set), starts the background threads and
// runs MODListen_Thread on the calling thread, holding the accept loops at acceptGate
// (the TLS listener's on a thread of its own when both run); it returns only when a
// listener cannot be opened. Then nothing else has been started: "cannot listen on TCP
// port N: <reason>" (or "TLS port N") has gone to standard error and the log file, and
// into *failure when given; the result is the socket error code. Certificates that do
// not load leave the TLS listener closed, said as a part that cannot start, and the rest
// runs; with the plain port off as well nothing would serve a master, and the start-up
// ends with that said and 1.
int RunModServer(const ServerConfig& config, PauseGate& acceptGate, std::string* failure = nullptr);

// Accepts masters on listener for the life of the process, waiting at acceptGate
// before each accept and before serving what it accepted.
// Connections accepted with overTls shake hands first (ShakeHands).
void MODListen_Thread(ServerState& server, SocketHandle listener, PauseGate& acceptGate, bool overTls = false);

// Creates the listening socket, bound to the listen port and listening (tracing each
// failure); none, with the socket error code in *error, when any step failed.
OwnedSocket OpenModbusListener(const ServerState& server, int* error);
// The same on port (the TLS listener's).
OwnedSocket OpenModbusListener(const ServerState& server, std::uint16_t port, int* error);

// Accepts one connection on listener and hands it to a session and a watchdog, then
// pauses the accept pause. A connection the access list refuses is closed at once and
// the call returns without a pause.
void AcceptOneConnection(ServerState& server, SocketHandle listener, PauseGate& acceptGate, bool overTls = false);
