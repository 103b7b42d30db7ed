// Windows: reading these registers needs a kernel driver, which this library does not
// have. It initialises, reports that no driver is loaded and fails every read.
#include "msr_backend.h"
#include "msr_driver.h"

int BackendInitialize() { return 1; }
void BackendDeinitialize() {}
std::uint32_t BackendStatus() { return kMsrStatusDriverNotLoaded; }
bool BackendHasMsr() { return false; }

bool BackendReadMsr(std::uint32_t, std::uintptr_t, std::uint32_t*, std::uint32_t*) {
    return false;
}
