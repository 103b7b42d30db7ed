#pragma once

// The server's main routine and its TCP accept loop.

#include "modbus/data_center_table.h"
#include "platform/socket.h"

// SYSTEM/Port as read; the listeners bind to its low 16 bits.
extern int ListenPort;

// Reads SYSTEM/Port into ListenPort and the data-center lists into DataCenterTable.
void ReadServerSettings(const char* settingsPath);

// Prepares the register image, settings and first snapshot, starts the background
// threads and runs MODListen_Thread on the calling thread. Returns 0, and only when the
// listening socket cannot be created.
int StartModServer();

// Accepts masters on ListenPort for the life of the process.
void MODListen_Thread();

// Creates the listening socket on ListenPort (tracing bind and listen failures);
// 0 when no socket could be created.
SocketHandle OpenModbusListener();

// Accepts one connection on listener and hands it to a session and a watchdog.
void AcceptOneConnection(SocketHandle listener);
