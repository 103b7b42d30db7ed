#include <cstdio>
#include <fstream>
#include <string>

#include "platform/linux/host_files.h"

bool ReadMeminfo(const std::string& root, MemoryStatus& status) {
    std::ifstream in(root + "/proc/meminfo");
    if (!in) return false;
    unsigned long long totalKb = 0, availableKb = 0;
    bool haveTotal = false, haveAvailable = false;
    std::string line;
    while (std::getline(in, line)) {
        unsigned long long kb = 0;
        if (std::sscanf(line.c_str(), "MemTotal: %llu kB", &kb) == 1) {
            totalKb = kb;
            haveTotal = true;
        } else if (std::sscanf(line.c_str(), "MemAvailable: %llu kB", &kb) == 1) {
            availableKb = kb;
            haveAvailable = true;
        }
    }
    if (!haveTotal || !haveAvailable || totalKb == 0) return false;
    if (availableKb > totalKb) availableKb = totalKb;
    status.totalPhysical = totalKb * 1024;
    status.availablePhysical = availableKb * 1024;
    status.memoryLoad = static_cast<std::uint32_t>((totalKb - availableKb) * 100 / totalKb);
    return true;
}

bool ReadMemoryStatus(MemoryStatus& status) { return ReadMeminfo("/", status); }
