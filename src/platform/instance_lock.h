#pragma once

// One running server per computer.
// Windows: the named mutex "TESKModServerInstance", created with initial ownership in the
// local object namespace. Linux: an abstract Unix socket bound under the same name; the
// kernel releases it when the process ends, however it ends.
// Either way the lock is held for the life of the process.

constexpr const char kInstanceLockName[] = "TESKModServerInstance";

// True when this process now holds the lock; false when another process holds it.
bool AcquireInstanceLock();
