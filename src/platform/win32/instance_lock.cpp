#include "platform/instance_lock.h"

#include <windows.h>

namespace {
HANDLE InstanceMutex = nullptr;
}  // namespace

bool EveryCommandTakesInstanceLock() { return true; }

bool AcquireInstanceLock() {
    if (InstanceMutex != nullptr) return true;
    HANDLE mutex = CreateMutexA(nullptr, TRUE, kInstanceLockName);
    if (mutex != nullptr && GetLastError() == ERROR_ALREADY_EXISTS) {
        CloseHandle(mutex);
        return false;
    }
    InstanceMutex = mutex;
    return true;  // the handle stays open for the life of the process
}

void ReleaseInstanceLock() {
    if (InstanceMutex == nullptr) return;
    ReleaseMutex(InstanceMutex);
    CloseHandle(InstanceMutex);
    InstanceMutex = nullptr;
}
