#pragma once

// One running server per computer.
// Windows: the named mutex "TESKModServerInstance", created with initial ownership in the
// local object namespace. Linux: an abstract Unix socket bound under the same name; the
// kernel releases it when the process ends, however it ends.
// The lock is held for the life of the process unless released.

constexpr const char kInstanceLockName[] = "TESKModServerInstance";

// True when this process now holds the lock; false when another process holds it.
bool AcquireInstanceLock();

// Lets go of the lock. The installer calls it before it starts the service, which takes
// the lock itself: where the installer and the service share one object namespace (Wine,
// or systemd starting the unit on Linux) the service would otherwise refuse to run.
void ReleaseInstanceLock();
