#pragma once

// The Windows service: its state and routines, as the service control manager sees them.

#include <windows.h>

#include "server/accept_pause.h"

extern const char* ServiceName;     // "TESKMod": service name and event source
extern int (*ServerRoutine)(PauseGate&);  // what ServiceWorker runs: StartModServer
extern SERVICE_STATUS ServiceStatus;
extern SERVICE_STATUS_HANDLE StatusHandle;
extern HANDLE StopEvent;
extern HANDLE WorkerThread;
extern volatile LONG WorkerResult;

void WINAPI ServiceMain(DWORD argc, LPSTR* argv);
void WINAPI ServiceControlHandler(DWORD control);
DWORD WINAPI ServiceWorker(LPVOID);

// Writes an error entry ("TESKMod error: <last error>" and message) to the event log
// and sets StopEvent.
void ReportServiceError(const char* message);
