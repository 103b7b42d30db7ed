#pragma once

// One running server per computer.
// Windows: the named mutex "TESKModServerInstance", created with initial ownership in the
// local object namespace.
// Linux: a lock file that only root and the service's own user can create or open,
// held with flock (platform/linux/instance_lock.cpp); the kernel lets go of it when the
// process ends, however it ends.
// The lock is held for the life of the process unless released.

#include <string>

constexpr const char kInstanceLockName[] = "TESKModServerInstance";
constexpr int kInstanceLockHeld = 183;  // the system's "already exists"

// 0 when this process now holds the lock (or already held it); kInstanceLockHeld when
// another process holds it. Otherwise no lock could be had at all (Linux: no folder
// that this user may keep it in): the system's error code, with the words for the
// operator in *problem.
int AcquireInstanceLock(std::string* problem);

// Whether every command takes the lock, or only a start that runs the server. Windows:
// every command (the service runs in a session of its own, so an administrator's
// commands never meet its lock, while commands in the lock's own session are refused).
// Linux: only a start that runs the server, so that installing, removing and the other
// commands work beside a running server, as they do on Windows.
bool EveryCommandTakesInstanceLock();

// Lets go of the lock. The installer calls it before it starts the service, which takes
// the lock itself: where the installer and the service share one object namespace (Wine,
// or systemd starting the unit on Linux) the service would otherwise refuse to run.
void ReleaseInstanceLock();
