#include "platform/instance_lock.h"

#include <windows.h>

bool AcquireInstanceLock() {
    HANDLE mutex = CreateMutexA(nullptr, TRUE, kInstanceLockName);
    if (mutex != nullptr && GetLastError() == ERROR_ALREADY_EXISTS) {
        CloseHandle(mutex);
        return false;
    }
    return true;  // the handle stays open for the life of the process
}
