#include "platform/cpuid.h"

#include <cpuid.h>

CpuidRegisters ExecuteCpuid(std::uint32_t leaf, std::uint32_t subleaf) {
    CpuidRegisters r;
    unsigned int a = 0, b = 0, c = 0, d = 0;
    __cpuid_count(leaf, subleaf, a, b, c, d);
    r.eax = a;
    r.ebx = b;
    r.ecx = c;
    r.edx = d;
    return r;
}
