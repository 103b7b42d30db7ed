#pragma once

#include <cstdint>

struct CpuidRegisters {
    std::uint32_t eax = 0;
    std::uint32_t ebx = 0;
    std::uint32_t ecx = 0;
    std::uint32_t edx = 0;
};

// Runs the CPUID instruction for leaf and subleaf on the current processor. Both
// targets are x86, so one implementation serves both.
CpuidRegisters ExecuteCpuid(std::uint32_t leaf, std::uint32_t subleaf);
