#include <cstdio>

#include "platform/socket.h"

void FormatIpv4(std::uint32_t address, char (&text)[16]) {
    std::snprintf(text, sizeof(text), "%u.%u.%u.%u", (address >> 24) & 0xFFu,
                  (address >> 16) & 0xFFu, (address >> 8) & 0xFFu, address & 0xFFu);
}

bool ParseIpv4(const char* text, std::uint32_t* address) {
    std::uint32_t value = 0;
    const char* p = text;
    for (int part = 0; part < 4; ++part) {
        if (part > 0 && *p++ != '.') return false;
        if (*p < '0' || *p > '9') return false;
        unsigned octet = 0;
        int digits = 0;
        while (*p >= '0' && *p <= '9') {
            octet = octet * 10 + static_cast<unsigned>(*p++ - '0');
            if (++digits > 3 || octet > 255) return false;
        }
        value = (value << 8) | octet;
    }
    if (*p != '\0') return false;
    *address = value;
    return true;
}
