// Compile-time checks of what the measurements copy as bytes.

#include "measure/cpu_info.h"

namespace {

// The brand text is copied from three CPUID leaves of 16 bytes each and must keep a
// terminating zero after them.
static_assert(kBrandSize > 3 * 16);
static_assert(sizeof(CpuInfoRecord::brand) == kBrandSize);
static_assert(sizeof(CpuidRegisters::eax) == 4 && sizeof(CpuidRegisters::edx) == 4);

}  // namespace
