#pragma once

#include <cstdint>

#include "platform/library_loader.h"

// The model-specific-register driver library, loaded at run time and bound by export
// name. Only the four typed entries are ever called; the others are bound so that an
// incomplete library is refused.
using GetDllStatusFn = std::uint32_t(TESK_LIBCALL*)();
using InitializeOlsFn = int(TESK_LIBCALL*)();
using RdmsrFn = int(TESK_LIBCALL*)(std::uint32_t index, std::uint32_t* low, std::uint32_t* high);
using RdmsrTxFn = int(TESK_LIBCALL*)(std::uint32_t index, std::uint32_t* low,
                                     std::uint32_t* high, std::uintptr_t threadMask);

struct WinRing0Api {
    GetDllStatusFn GetDllStatus = nullptr;
    void* GetDllVersion = nullptr;
    void* GetDriverVersion = nullptr;
    void* GetDriverType = nullptr;
    InitializeOlsFn InitializeOls = nullptr;
    void* DeinitializeOls = nullptr;
    void* IsCpuid = nullptr;
    void* IsMsr = nullptr;
    void* IsTsc = nullptr;
    RdmsrFn Rdmsr = nullptr;
    void* Cpuid = nullptr;
    void* Rdtsc = nullptr;
    RdmsrTxFn RdmsrTx = nullptr;
    void* CpuidTx = nullptr;
    void* RdtscTx = nullptr;
    void* RdmsrPx = nullptr;
    void* CpuidPx = nullptr;
    void* RdtscPx = nullptr;
};

// Loads, binds, initialises and checks the library, reporting failures in the log or
// an error box. 1 when ready, else 0; the library is never unloaded.
int LoadWinRing0Dll();
// The entries bound by the latest LoadWinRing0Dll when it made the library ready
// (bound, initialised, no error status); nullptr before it and after a failed load.
const WinRing0Api* ReadyWinRing0();
// Loads the library and binds all eighteen exports. The result of InitializeOls, or 0
// when the library is missing or an export is.
int BindWinRing0();

// Error-box text for a library status other than 0.
const char* DllStatusText(std::uint32_t status);
