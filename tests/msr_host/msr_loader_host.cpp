// Test host for the driver-library loader: runs the loader the way server start-up
// does, then reports what the temperature routines make of the library it found.
//
//   msr_loader_host [family model stepping maxStdLeaf packageThermal]
//
// Prints "load=<result> ready=<0|1>"; with a processor given it also sets those
// fields of a copy of CpuInfo and prints "tjmax=<limit>" and "temperature=<celsius>" (or
// "temperature=unavailable").
#include <cstdio>
#include <cstdlib>

#include "measure/cpu_info.h"
#include "measure/winring0.h"

int main(int argc, char** argv) {
    int result = LoadWinRing0Dll();
    const WinRing0Api* driver = ReadyWinRing0();
    std::printf("load=%d ready=%d\n", result, driver != nullptr ? 1 : 0);
    if (argc == 6) {
        CpuInfoRecord cpu = CpuInfo;
        cpu.family = std::atoi(argv[1]);
        cpu.model = std::atoi(argv[2]);
        cpu.stepping = std::atoi(argv[3]);
        cpu.maxStdLeaf = std::atoi(argv[4]);
        cpu.packageThermal = std::atoi(argv[5]);
        GetCpuGeneration(cpu);
        std::printf("tjmax=%d\n", static_cast<int>(GetTjMax(cpu, driver)));
        std::int16_t celsius = 0;
        if (ReadPackageTemperature(cpu, driver, celsius))
            std::printf("temperature=%d\n", celsius);
        else
            std::printf("temperature=unavailable\n");
    }
    std::fflush(stdout);
    return 0;
}
