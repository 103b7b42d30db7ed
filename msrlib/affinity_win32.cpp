#include <windows.h>

#include "msr_backend.h"

bool RunOnProcessors(std::uintptr_t mask, void (*work)(void*), void* context) {
    HANDLE thread = GetCurrentThread();
    DWORD_PTR previous = SetThreadAffinityMask(thread, static_cast<DWORD_PTR>(mask));
    if (previous == 0) return false;
    work(context);
    SetThreadAffinityMask(thread, previous);
    return true;
}
