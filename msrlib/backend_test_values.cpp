// Test builds: registers answer the values listed in the environment variable
// MSRLIB_TEST_VALUES, "index=low[:high],..." in hex (e.g. "1a2=00640000,1b1=002a0000");
// an unlisted register fails to read. Every read is reported on standard error as
// "msrlib-test: read 0x<index> mask 0x<mask>" so tests can see which calls were made.
// MSRLIB_INIT_RESULT and MSRLIB_STATUS choose what InitializeOls and GetDllStatus answer.
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "msr_backend.h"

#ifndef MSRLIB_INIT_RESULT
#define MSRLIB_INIT_RESULT 1
#endif
#ifndef MSRLIB_STATUS
#define MSRLIB_STATUS 0
#endif

namespace {

bool FindValue(const char* list, std::uint32_t index, std::uint32_t* low, std::uint32_t* high) {
    const char* at = list;
    while (at != nullptr && *at != '\0') {
        char* end = nullptr;
        unsigned long key = std::strtoul(at, &end, 16);
        if (end == at || *end != '=') return false;
        unsigned long lo = std::strtoul(end + 1, &end, 16);
        unsigned long hi = 0;
        if (*end == ':') hi = std::strtoul(end + 1, &end, 16);
        if (key == index) {
            *low = static_cast<std::uint32_t>(lo);
            *high = static_cast<std::uint32_t>(hi);
            return true;
        }
        at = std::strchr(end, ',');
        if (at != nullptr) ++at;
    }
    return false;
}

}  // namespace

int BackendInitialize() { return MSRLIB_INIT_RESULT; }
void BackendDeinitialize() {}
std::uint32_t BackendStatus() { return MSRLIB_STATUS; }
bool BackendHasMsr() { return true; }

bool BackendReadMsr(std::uint32_t index, std::uintptr_t mask, std::uint32_t* low,
                    std::uint32_t* high) {
    std::fprintf(stderr, "msrlib-test: read 0x%" PRIx32 " mask 0x%" PRIxPTR "\n", index, mask);
    std::fflush(stderr);
    const char* values = std::getenv("MSRLIB_TEST_VALUES");
    return values != nullptr && FindValue(values, index, low, high);
}
