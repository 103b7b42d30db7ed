#pragma once

// Starting the server from the settings file: what -S and the service run.

#include <string>

#include "server/accept_pause.h"

// Loads the driver library, clears the register image, reads the settings file beside
// the executable into the server's configuration and runs the server with it. Returns
// only when the TCP port cannot be listened on: the socket error code, with
// "cannot listen on TCP port N: <reason>" in *failure (already written to standard error
// and the log file). The accept loop waits at acceptGate, which the service's pause and
// continue close and open. A part of the server that cannot start is also said through
// report, when given.
int StartModServer(PauseGate& acceptGate, std::string* failure, void (*report)(const char* text));
