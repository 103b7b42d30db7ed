#include "platform/net_source.h"

#include <time.h>

#include "platform/linux/sys_net.h"

namespace {

// The system's interfaces, read by the sampler every second.
SysNet& SystemNet() {
    // Never destroyed: the sampler runs to the end. The adapters of one sample share one
    // read of the counters; samples a second apart never do.
    static SysNet* net = new SysNet("/", std::chrono::milliseconds(100));
    return *net;
}

}  // namespace

AdapterListResult ListNetworkAdapters(std::vector<std::string>& descriptions) {
    return SystemNet().ListAdapters(descriptions);
}

bool ReadInterfaceTable(std::vector<InterfaceTableRow>& rows) { return SystemNet().ReadTable(rows); }

bool ReadInterfaceRow(std::uint32_t index, InterfaceRow& row) { return SystemNet().ReadRow(index, row); }

std::int64_t ReadClockFrequency() { return 1000000000; }

std::int64_t ReadClock() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}
