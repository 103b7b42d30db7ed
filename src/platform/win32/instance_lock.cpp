#include "platform/instance_lock.h"

#include <windows.h>

namespace {
HANDLE InstanceMutex = nullptr;
}  // namespace

bool EveryCommandTakesInstanceLock() { return true; }

int AcquireInstanceLock(std::string*) {
    if (InstanceMutex != nullptr) return 0;
    HANDLE mutex = CreateMutexA(nullptr, TRUE, kInstanceLockName);
    if (mutex != nullptr && GetLastError() == ERROR_ALREADY_EXISTS) {
        CloseHandle(mutex);
        return kInstanceLockHeld;
    }
    InstanceMutex = mutex;  // none: no way to tell, so the only instance is not stopped
    return 0;               // the handle stays open for the life of the process
}

void ReleaseInstanceLock() {
    if (InstanceMutex == nullptr) return;
    ReleaseMutex(InstanceMutex);
    CloseHandle(InstanceMutex);
    InstanceMutex = nullptr;
}
