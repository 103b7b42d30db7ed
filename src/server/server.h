#pragma once

// The server's main routine and its TCP accept loop.

#include <string>

#include "server/accept_pause.h"
#include "server/connection.h"
#include "server/data_center.h"
#include "server/data_center_table.h"
#include "server/discovery.h"
#include "platform/socket.h"

// Everything the server is started with: read from the settings by the program, built
// with short timings by tests.
struct ServerConfig {
    int listenPort = 5111;  // SYSTEM/Port as read; the listeners bind its low 16 bits
    DataCenterTableData dataCenters{};
    // The settings file whose description and location identify requests publish.
    std::string settingsPath;
    ServerTiming server;
    DiscoveryTiming discovery;
    DataCenterTiming dataCenter;
};

// SYSTEM/Port as read; the listeners bind to its low 16 bits.
extern int ListenPort;

// Fills the register image, starts the background threads and runs MODListen_Thread on
// the calling thread, holding the accept loop at acceptGate. Returns 0, and only when
// the listening socket cannot be created.
int RunModServer(const ServerConfig& config, PauseGate& acceptGate);

// Accepts masters on ListenPort for the life of the process, waiting at acceptGate
// before each accept and before serving what it accepted.
void MODListen_Thread(PauseGate& acceptGate);

// Creates the listening socket on ListenPort (tracing bind and listen failures);
// 0 when no socket could be created.
SocketHandle OpenModbusListener();

// Accepts one connection on listener and hands it to a session and a watchdog.
void AcceptOneConnection(SocketHandle listener, PauseGate& acceptGate);
