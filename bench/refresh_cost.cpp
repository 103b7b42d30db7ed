// Cost of one status refresh (what every register read does first), as the service does
// it: prints the mean microseconds per UpdateSystemStatus call over a fixed number of
// calls. Never shipped.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "modbus/register_image.h"
#include "sysinfo/system_info.h"

int main(int argc, char** argv) {
    int calls = argc > 1 ? std::atoi(argv[1]) : 20000;
    {
        std::lock_guard<std::recursive_mutex> hold(DataLock);
        InitSystemInfo();
    }
    auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < calls; ++i) UpdateSystemStatus();
    double us = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count();
    std::printf("refresh_us=%.2f calls=%d\n", us / calls, calls);
    return 0;
}
