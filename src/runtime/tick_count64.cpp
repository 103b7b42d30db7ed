#include "tick_count64.h"

namespace {

using TickCount64Fn = ULONGLONG(WINAPI*)();

ULONGLONG WINAPI ResolveTickCount64();

}  // namespace

// The import slot the thread runtime calls through. Its assembler name is the one the
// import library would define: decorated for stdcall on 32-bit x86.
#if defined(__i386__)
#define TESK_TICK_COUNT64_SLOT "__imp__GetTickCount64@0"
#else
#define TESK_TICK_COUNT64_SLOT "__imp_GetTickCount64"
#endif
extern "C" {
TickCount64Fn TeskTickCount64Slot asm(TESK_TICK_COUNT64_SLOT) = ResolveTickCount64;
}

namespace {

// Binds the slot on its first call. Racing first calls bind the same function.
ULONGLONG WINAPI ResolveTickCount64() {
    TickCount64Fn chosen = nullptr;
    if (HMODULE kernel = GetModuleHandleA("kernel32.dll")) {
        chosen = reinterpret_cast<TickCount64Fn>(
            reinterpret_cast<void*>(GetProcAddress(kernel, "GetTickCount64")));
    }
    if (chosen == nullptr) chosen = tesk_runtime::TickCountFromPerformanceCounter;
    __atomic_store_n(&TeskTickCount64Slot, chosen, __ATOMIC_RELEASE);
    return chosen();
}

}  // namespace

namespace tesk_runtime {

ULONGLONG WINAPI TickCountFromPerformanceCounter() {
    // The frequency is fixed at boot; racing first calls store the same value.
    static LONGLONG frequency = 0;
    LONGLONG perSecond = __atomic_load_n(&frequency, __ATOMIC_RELAXED);
    if (perSecond == 0) {
        LARGE_INTEGER f{};
        QueryPerformanceFrequency(&f);
        perSecond = f.QuadPart > 0 ? f.QuadPart : 1;
        __atomic_store_n(&frequency, perSecond, __ATOMIC_RELAXED);
    }
    LARGE_INTEGER now{};
    QueryPerformanceCounter(&now);
    // Whole seconds and the rest apart, so that counter x 1000 never overflows.
    ULONGLONG count = static_cast<ULONGLONG>(now.QuadPart);
    ULONGLONG rate = static_cast<ULONGLONG>(perSecond);
    return count / rate * 1000 + count % rate * 1000 / rate;
}

}  // namespace tesk_runtime
