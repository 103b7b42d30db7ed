#pragma once

// Requests from outside the process to read the settings again. Linux: SIGHUP (the
// unit's ExecReload, so "systemctl reload"). Windows: the service's parameter-change
// control, which the service's control handler passes on with RequestReload. Where a
// request arrives (a signal handler, the service manager's thread) it is only noted; a
// thread of the server takes it up. The one place requests are noted lives as long as
// the process: a signal handler can reach nothing else.
// Linux: a pipe that the handler writes a byte to. Windows: an auto-reset event.

// Notes requests from now on (Linux: installs the SIGHUP handler, before which SIGHUP
// ends the process, as by default, and blocks SIGHUP in the calling thread and so in
// every thread it starts later: only the thread in AwaitReloadRequest takes it, and no
// other thread's wait is cut short). Call it before starting the threads. 0 or the
// system's error code; doing it again does nothing.
int ListenForReloadRequests();

// Notes one request. Safe in a signal handler; does nothing before
// ListenForReloadRequests.
void RequestReload();

// Waits until a request has been noted since it last returned; requests noted meanwhile
// count as one. Waits for ever before ListenForReloadRequests.
void AwaitReloadRequest();
