// Cost of one status refresh (with the image's lock taken for it), which runs under that
// lock before every read of holding or input registers and so bounds the whole server's
// read rate. Also the cost of each of its sources alone, to show where the time goes.
// Usage: status_bench [refreshes]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstdint>
#include <mutex>

#include "diagnostics/diagnostics.h"
#include "measure/cpu_info.h"
#include "measure/host_description.h"
#include "measure/winring0.h"
#include "platform/process_info.h"
#include "sysinfo/register_image.h"
#include "sysinfo/board_readings.h"
#include "sysinfo/register_map.h"
#include "sysinfo/system_info.h"

namespace {

using Clock = std::chrono::steady_clock;

template <typename F>
double MicrosecondsPerCall(int calls, F&& call) {
    Clock::time_point start = Clock::now();
    for (int i = 0; i < calls; ++i) call();
    std::chrono::duration<double, std::micro> spent = Clock::now() - start;
    return spent.count() / calls;
}

}  // namespace

int main(int argc, char** argv) {
    int calls = argc > 1 ? std::atoi(argv[1]) : 20000;
    if (calls <= 0) calls = 20000;
    LoadWinRing0Dll();
    SamplerFigures figures;  // no sampler runs: the loads read 0
    char address[kLocalAddressSize] = {};
    LiveStatus live;
    FillMemory fill;
    const PublishedSources sources =
        SystemSources(ExecutableFolder() + "TESKMod.ini", figures, address, live, fill);
    DataImage data;
    InitSystemInfo(data.areas, sources.identity);
    auto refreshOnce = [&] {
        std::lock_guard<RankedMutex> hold(data.lock);
        UpdateSystemStatus(data.areas, sources.status);
    };
    const WinRing0Api* driver = ReadyWinRing0();
    std::printf("board library status %u, driver library ready %d, package temperature %s\n",
                static_cast<unsigned>(fill.boardLibStatus), driver != nullptr ? 1 : 0,
                IsSupportPackageTemperature(CpuInfo) ? "supported" : "not supported");

    for (int i = 0; i < 1000; ++i) refreshOnce();  // warm-up
    double refresh = MicrosecondsPerCall(calls, refreshOnce);
    std::printf("UpdateSystemStatus: %.2f us per call (%d calls), %.0f refreshes/s\n", refresh,
                calls, 1e6 / refresh);

    std::uint32_t total = 0, available = 0;
    std::int16_t celsius = 0;
    std::printf("  clock             %8.2f us\n",
                MicrosecondsPerCall(calls, [] { GetLocalTimeNow(); }));
    std::printf("  memory status     %8.2f us\n",
                MicrosecondsPerCall(calls, [&] { GetMemoryMb(&total, &available); }));
    std::printf("  package temp.     %8.2f us\n",
                MicrosecondsPerCall(calls, [&] { ReadPackageTemperature(CpuInfo, driver, celsius); }));
    std::printf("  board monitor     %8.2f us (18 values)\n",
                MicrosecondsPerCall(calls, [&] { ReadBoardMonitor(data.areas, Tesk4Library(), fill.boardLibStatus); }));
    std::printf("  one trace line    %8.2f us (3 per refresh, no viewer open)\n",
                MicrosecondsPerCall(calls, [] { DebugMessage(">"); }));
    return 0;
}
