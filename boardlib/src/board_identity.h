#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tesk4 {

constexpr std::size_t kMaxTextLength = 127;  // a text and its zero fit 128 bytes
constexpr std::uint32_t kLibraryVersion = 0x0100;

// Text identifiers 0-6.
enum TextId : std::uint32_t {
    kManufacturerText = 0,  // board maker
    kNameText = 1,          // board product name
    kRevisionText = 2,      // board version
    kSerialText = 3,        // board serial number
    kBiosRevisionText = 4,  // firmware version text
    kHwRevisionText = 5,    // system version
    kPlatformTypeText = 6,  // system product name
    kTextCount = 7
};

// Value identifiers of the identification part.
enum ValueId : std::uint32_t {
    kSpecVersionValue = 0,       // SMBIOS version, major * 256 + minor
    kChassisTypeValue = 1,       // SMBIOS chassis type code
    kMonitorCountValue = 2,      // how many monitor identifiers this host serves
    kPnpIdValue = 3,             // no source on a standard PC
    kPlatformRevValue = 4,       // no source on a standard PC
    kDriverVersionValue = 0x10000,  // no driver: this library reads the tables itself
    kLibVersionValue = 0x10001,
    kFirmwareVersionValue = 0x10002  // firmware release, major * 256 + minor
};

// What the host's identification tables say, read once at initialisation. A text is
// empty and an optional unset where the host has no such entry.
struct BoardIdentity {
    std::string texts[kTextCount];
    std::optional<std::uint32_t> smbiosVersion;
    std::optional<std::uint32_t> chassisType;
    std::optional<std::uint32_t> firmwareRelease;
};

// A table text as published: cut at a zero byte, trailing blanks and line breaks
// removed, control characters replaced by '?', at most kMaxTextLength characters.
std::string CleanText(std::string_view raw);

}  // namespace tesk4
