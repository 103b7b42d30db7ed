// Test host for the driver-library loader: runs the loader the way server start-up
// does, then reports what the temperature routines make of the library it found.
//
//   msr_loader_host [family model stepping maxStdLeaf packageThermal]
//
// Prints "load=<result> ready=<0|1>"; with a processor given it also sets those
// fields of CpuInfo and prints "tjmax=<limit>" and "temperature=<celsius>" (or
// "temperature=unavailable").
#include <cstdio>
#include <cstdlib>

#include "measure/cpu_info.h"
#include "measure/winring0.h"

int main(int argc, char** argv) {
    int result = LoadWinRing0Dll();
    std::printf("load=%d ready=%d\n", result, WinRing0Ready ? 1 : 0);
    if (argc == 6) {
        CpuInfo.family = std::atoi(argv[1]);
        CpuInfo.model = std::atoi(argv[2]);
        CpuInfo.stepping = std::atoi(argv[3]);
        CpuInfo.maxStdLeaf = std::atoi(argv[4]);
        CpuInfo.packageThermal = std::atoi(argv[5]);
        GetCpuGeneration();
        std::printf("tjmax=%d\n", static_cast<int>(GetTjMax()));
        std::int16_t celsius = 0;
        if (ReadPackageTemperature(celsius))
            std::printf("temperature=%d\n", celsius);
        else
            std::printf("temperature=unavailable\n");
    }
    std::fflush(stdout);
    return 0;
}
