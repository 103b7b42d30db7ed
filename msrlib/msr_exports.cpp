#include <cpuid.h>
#include <x86intrin.h>

#include "msr_backend.h"
#include "msr_driver.h"

namespace {

constexpr MsrByte kVersion[4] = {1, 0, 0, 0};

MsrDword PutVersion(MsrByte* major, MsrByte* minor, MsrByte* revision, MsrByte* release) {
    MsrByte* out[4] = {major, minor, revision, release};
    for (int i = 0; i < 4; ++i) {
        if (out[i] != nullptr) *out[i] = kVersion[i];
    }
    return (MsrDword{kVersion[0]} << 24) | (MsrDword{kVersion[1]} << 16) |
           (MsrDword{kVersion[2]} << 8) | kVersion[3];
}

struct CpuidCall {
    MsrDword leaf;
    MsrDword* out[4];
};

void RunCpuid(void* context) {
    auto* call = static_cast<CpuidCall*>(context);
    unsigned int r[4] = {};
    __cpuid_count(call->leaf, 0, r[0], r[1], r[2], r[3]);
    for (int i = 0; i < 4; ++i) {
        if (call->out[i] != nullptr) *call->out[i] = r[i];
    }
}

struct TscCall {
    MsrDword* low;
    MsrDword* high;
};

void RunRdtsc(void* context) {
    auto* call = static_cast<TscCall*>(context);
    unsigned long long tsc = __rdtsc();
    if (call->low != nullptr) *call->low = static_cast<MsrDword>(tsc);
    if (call->high != nullptr) *call->high = static_cast<MsrDword>(tsc >> 32);
}

bool ReadMsr(MsrDword index, MsrMask mask, MsrDword* low, MsrDword* high) {
    if (low == nullptr || high == nullptr) return false;
    return BackendReadMsr(index, mask, low, high);
}

int CpuidOn(MsrMask mask, MsrDword leaf, MsrDword* a, MsrDword* b, MsrDword* c, MsrDword* d) {
    CpuidCall call{leaf, {a, b, c, d}};
    if (mask == 0) {
        RunCpuid(&call);
        return 1;
    }
    return RunOnProcessors(mask, RunCpuid, &call) ? 1 : 0;
}

int RdtscOn(MsrMask mask, MsrDword* low, MsrDword* high) {
    TscCall call{low, high};
    if (mask == 0) {
        RunRdtsc(&call);
        return 1;
    }
    return RunOnProcessors(mask, RunRdtsc, &call) ? 1 : 0;
}

}  // namespace

MSR_EXPORT MsrDword MSR_CALL GetDllStatus() { return BackendStatus(); }
MSR_EXPORT MsrDword MSR_CALL GetDllVersion(MsrByte* major, MsrByte* minor, MsrByte* revision,
                                           MsrByte* release) {
    return PutVersion(major, minor, revision, release);
}
MSR_EXPORT MsrDword MSR_CALL GetDriverVersion(MsrByte* major, MsrByte* minor, MsrByte* revision,
                                              MsrByte* release) {
    return PutVersion(major, minor, revision, release);
}
MSR_EXPORT MsrDword MSR_CALL GetDriverType() { return 0; }
MSR_EXPORT int MSR_CALL InitializeOls() { return BackendInitialize(); }
MSR_EXPORT void MSR_CALL DeinitializeOls() { BackendDeinitialize(); }
MSR_EXPORT int MSR_CALL IsCpuid() { return 1; }
MSR_EXPORT int MSR_CALL IsMsr() { return BackendHasMsr() ? 1 : 0; }
MSR_EXPORT int MSR_CALL IsTsc() { return 1; }

MSR_EXPORT int MSR_CALL Rdmsr(MsrDword index, MsrDword* low, MsrDword* high) {
    return ReadMsr(index, 0, low, high) ? 1 : 0;
}
MSR_EXPORT int MSR_CALL Cpuid(MsrDword leaf, MsrDword* eax, MsrDword* ebx, MsrDword* ecx,
                              MsrDword* edx) {
    return CpuidOn(0, leaf, eax, ebx, ecx, edx);
}
MSR_EXPORT int MSR_CALL Rdtsc(MsrDword* low, MsrDword* high) { return RdtscOn(0, low, high); }

MSR_EXPORT int MSR_CALL RdmsrTx(MsrDword index, MsrDword* low, MsrDword* high, MsrMask threadMask) {
    return threadMask != 0 && ReadMsr(index, threadMask, low, high) ? 1 : 0;
}
MSR_EXPORT int MSR_CALL CpuidTx(MsrDword leaf, MsrDword* eax, MsrDword* ebx, MsrDword* ecx,
                                MsrDword* edx, MsrMask threadMask) {
    return threadMask != 0 ? CpuidOn(threadMask, leaf, eax, ebx, ecx, edx) : 0;
}
MSR_EXPORT int MSR_CALL RdtscTx(MsrDword* low, MsrDword* high, MsrMask threadMask) {
    return threadMask != 0 ? RdtscOn(threadMask, low, high) : 0;
}

// The process variants hold only the calling thread to the mask: that is where the
// instruction runs, and the rest of the process is left alone.
MSR_EXPORT int MSR_CALL RdmsrPx(MsrDword index, MsrDword* low, MsrDword* high, MsrMask processMask) {
    return RdmsrTx(index, low, high, processMask);
}
MSR_EXPORT int MSR_CALL CpuidPx(MsrDword leaf, MsrDword* eax, MsrDword* ebx, MsrDword* ecx,
                                MsrDword* edx, MsrMask processMask) {
    return CpuidTx(leaf, eax, ebx, ecx, edx, processMask);
}
#ifndef MSRLIB_OMIT_RDTSCPX  // a test build lacks this one export
MSR_EXPORT int MSR_CALL RdtscPx(MsrDword* low, MsrDword* high, MsrMask processMask) {
    return RdtscTx(low, high, processMask);
}
#endif
