#pragma once

#include <cstdint>
#include <string>

// The fields of the Windows extended version record that the edition text depends on.
struct OsVersionRecord {
    std::uint32_t major = 0;
    std::uint32_t minor = 0;
    std::uint32_t platformId = 0;  // 2 = NT family
    std::uint16_t suiteMask = 0;
    std::uint8_t productType = 0;  // 1 = workstation
};

constexpr std::uint32_t kPlatformNt = 2;
constexpr std::uint8_t kProductWorkstation = 1;
constexpr std::uint16_t kArchitectureIa64 = 6;
constexpr std::uint16_t kArchitectureAmd64 = 9;

// Builds the short edition text ("Windows 7 Professional", "Server 2003Enterprise", ...)
// from the version record, the product type that GetProductInfo reports (0 when that
// call is missing), the native processor architecture and the Server 2003 R2 flag.
// Returns false for a system outside the NT family or older than version 5.
bool BuildOsEditionText(const OsVersionRecord& version, std::uint32_t productInfo,
                        std::uint16_t architecture, bool r2, std::string& text);

// The text appended for a GetProductInfo product type; empty for an unknown type.
const char* ProductInfoText(std::uint32_t productInfo);
