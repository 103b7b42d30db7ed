#pragma once

// Exports of the model-specific-register driver library stand-in. The program binds
// these eighteen names at run time; the calling convention is the target's own for
// library exports (WINAPI on Windows).

#include <cstdint>

#ifdef _WIN32
#define MSR_EXPORT extern "C" __declspec(dllexport)
#define MSR_CALL __stdcall
#else
#define MSR_EXPORT extern "C" __attribute__((visibility("default")))
#define MSR_CALL
#endif

using MsrDword = std::uint32_t;
using MsrByte = std::uint8_t;
using MsrMask = std::uintptr_t;

// Library status (GetDllStatus).
constexpr MsrDword kMsrStatusNoError = 0;
constexpr MsrDword kMsrStatusUnsupportedPlatform = 1;
constexpr MsrDword kMsrStatusDriverNotLoaded = 2;  // no register device: module not loaded
constexpr MsrDword kMsrStatusDriverNotFound = 3;
constexpr MsrDword kMsrStatusDriverUnloaded = 4;
constexpr MsrDword kMsrStatusDriverNotLoadedOnNetwork = 5;
constexpr MsrDword kMsrStatusNotPermitted = 6;  // the device exists but may not be opened

MSR_EXPORT MsrDword MSR_CALL GetDllStatus();
MSR_EXPORT MsrDword MSR_CALL GetDllVersion(MsrByte* major, MsrByte* minor, MsrByte* revision,
                                           MsrByte* release);
MSR_EXPORT MsrDword MSR_CALL GetDriverVersion(MsrByte* major, MsrByte* minor, MsrByte* revision,
                                              MsrByte* release);
MSR_EXPORT MsrDword MSR_CALL GetDriverType();
MSR_EXPORT int MSR_CALL InitializeOls();
MSR_EXPORT void MSR_CALL DeinitializeOls();
MSR_EXPORT int MSR_CALL IsCpuid();
MSR_EXPORT int MSR_CALL IsMsr();
MSR_EXPORT int MSR_CALL IsTsc();
MSR_EXPORT int MSR_CALL Rdmsr(MsrDword index, MsrDword* low, MsrDword* high);
MSR_EXPORT int MSR_CALL Cpuid(MsrDword leaf, MsrDword* eax, MsrDword* ebx, MsrDword* ecx,
                              MsrDword* edx);
MSR_EXPORT int MSR_CALL Rdtsc(MsrDword* low, MsrDword* high);
MSR_EXPORT int MSR_CALL RdmsrTx(MsrDword index, MsrDword* low, MsrDword* high, MsrMask threadMask);
MSR_EXPORT int MSR_CALL CpuidTx(MsrDword leaf, MsrDword* eax, MsrDword* ebx, MsrDword* ecx,
                                MsrDword* edx, MsrMask threadMask);
MSR_EXPORT int MSR_CALL RdtscTx(MsrDword* low, MsrDword* high, MsrMask threadMask);
MSR_EXPORT int MSR_CALL RdmsrPx(MsrDword index, MsrDword* low, MsrDword* high, MsrMask processMask);
MSR_EXPORT int MSR_CALL CpuidPx(MsrDword leaf, MsrDword* eax, MsrDword* ebx, MsrDword* ecx,
                                MsrDword* edx, MsrMask processMask);
MSR_EXPORT int MSR_CALL RdtscPx(MsrDword* low, MsrDword* high, MsrMask processMask);
