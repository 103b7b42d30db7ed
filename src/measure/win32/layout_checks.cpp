// Compile-time checks of the calls into the model-specific-register driver library,
// which is loaded at run time and bound by name: nothing at link time would notice an
// entry type that calls it the wrong way.

#include <windows.h>

#include "call_shape.h"
#include "measure/winring0.h"

namespace {

// The library's calls as it exports them, in Windows types (WINAPI, plain names).
using ExportedGetDllStatus = DWORD(WINAPI*)();
using ExportedInitializeOls = BOOL(WINAPI*)();
using ExportedRdmsr = BOOL(WINAPI*)(DWORD index, PDWORD eax, PDWORD edx);
using ExportedRdmsrTx = BOOL(WINAPI*)(DWORD index, PDWORD eax, PDWORD edx,
                                      DWORD_PTR threadAffinityMask);

static_assert(call_shape::SameShape<GetDllStatusFn, ExportedGetDllStatus>());
static_assert(call_shape::SameShape<InitializeOlsFn, ExportedInitializeOls>());
static_assert(call_shape::SameShape<RdmsrFn, ExportedRdmsr>());
static_assert(call_shape::SameShape<RdmsrTxFn, ExportedRdmsrTx>());

#if defined(__i386__)
// The callee takes its arguments off the stack: 12 and 16 bytes on the 32-bit build.
static_assert(call_shape::Shape<RdmsrFn>::kCalleePops);
static_assert(call_shape::StackBytes<RdmsrFn>() == 12);
static_assert(call_shape::StackBytes<RdmsrTxFn>() == 16);
#endif

}  // namespace
