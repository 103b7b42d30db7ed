// Linux: registers come from the kernel's register device.
#include <sched.h>

#include <atomic>

#include "msr_backend.h"
#include "msr_device.h"
#include "msr_driver.h"

namespace {

// Status before InitializeOls and after DeinitializeOls: nothing opened yet.
std::atomic<std::uint32_t> Status{kMsrStatusDriverNotLoaded};

int LowestProcessor(std::uintptr_t mask) {
    for (int cpu = 0; cpu < static_cast<int>(sizeof(mask) * 8); ++cpu) {
        if ((mask >> cpu) & 1) return cpu;
    }
    return -1;
}

}  // namespace

int BackendInitialize() {
    Status = MsrDeviceStatus("");
    return 1;  // initialised; whether registers can be read is the status
}

void BackendDeinitialize() { Status = kMsrStatusDriverNotLoaded; }
std::uint32_t BackendStatus() { return Status; }
bool BackendHasMsr() { return Status == kMsrStatusNoError; }

bool BackendReadMsr(std::uint32_t index, std::uintptr_t mask, std::uint32_t* low,
                    std::uint32_t* high) {
    int cpu = mask == 0 ? sched_getcpu() : LowestProcessor(mask);
    if (cpu < 0) return false;
    return ReadMsrDevice("", static_cast<unsigned>(cpu), index, low, high);
}
