#pragma once

// Telling the service manager how the service is doing, and learning whether standard
// error is its journal. Linux: systemd's notification protocol, one datagram of
// "KEY=value" lines on the Unix socket that NOTIFY_SOCKET names (a path, or an abstract
// name written with a leading '@'), and the journal stream that JOURNAL_STREAM names
// ("device:inode"). Windows: the service control manager hears of the service through
// its own calls (program/win32/service_control.cpp); everything here does nothing.
//
// Outside a service manager that listens (no NOTIFY_SOCKET) every notification does
// nothing and costs a look at the environment.

#include <cstdint>

// True when a service manager listens for notifications.
bool ServiceManagerListens();

// Sends state ("KEY=value" lines separated by line feeds) as one notification. 0 when
// it went or nobody listens, else the system's error code.
int NotifyServiceManager(const char* state);

// The service serves: its listener is open and its threads run ("READY=1").
void NotifyReady();
// The settings are being read again ("RELOADING=1" with the monotonic time); NotifyReady
// follows once they are in force, or once the old ones are kept.
void NotifyReloading();
// The service is ending ("STOPPING=1").
void NotifyStopping();
// A line of status for "systemctl status" ("STATUS=text"; a line feed in text ends it).
void NotifyStatus(const char* text);
// The service is alive ("WATCHDOG=1").
void NotifyWatchdog();

// The longest the service manager waits for a NotifyWatchdog before it takes the service
// for hung, in microseconds (WATCHDOG_USEC, when WATCHDOG_PID is unset or this
// process); 0 when it does not watch.
std::int64_t WatchdogMicroseconds();

// From now on, a termination request (SIGTERM) first sends "STOPPING=1", then ends the
// process as it would have ended without it. Does nothing when nobody listens.
void NotifyStoppingOnTermination();

// Where standard error goes, as the journal priorities need it.
struct StandardErrorStream {
    bool journal = false;       // the journal's stream (JOURNAL_STREAM is its device:inode)
    bool sameAsOutput = false;  // standard output is the same stream
};
StandardErrorStream LookAtStandardError();
