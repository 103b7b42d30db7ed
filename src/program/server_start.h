#pragma once

// Starting the server from the settings file: what -S and the service run.

#include "server/accept_pause.h"

// Loads the driver library, clears the register image, reads the settings file beside
// the executable into the server's configuration and runs the server with it. Returns
// 0, and only when the listening socket cannot be created. The accept loop waits at
// acceptGate, which the service's pause and continue close and open.
int StartModServer(PauseGate& acceptGate);
