#include "smbios_table.h"

#include <string_view>

namespace tesk4 {

namespace {

constexpr std::size_t kRawHeaderSize = sizeof(RawSmbiosHeader);
constexpr std::size_t kStructureHeaderSize = sizeof(SmbiosStructureHeader);
constexpr std::size_t kStructureLength = offsetof(SmbiosStructureHeader, length);
constexpr std::uint8_t kBiosInformation = 0;
constexpr std::uint8_t kSystemInformation = 1;
constexpr std::uint8_t kBaseboardInformation = 2;
constexpr std::uint8_t kChassisInformation = 3;
constexpr std::uint8_t kEndOfTable = 127;

// One structure: its formatted area and the string set that follows it.
struct Structure {
    const std::uint8_t* formatted;
    std::size_t formattedSize;
    const std::uint8_t* strings;
    std::size_t stringsSize;  // up to, not including, the closing double zero

    std::uint8_t type() const { return formatted[0]; }

    // The byte at offset, or nullopt when the structure is too short to have it.
    std::optional<std::uint8_t> byteAt(std::size_t offset) const {
        if (offset >= formattedSize) return std::nullopt;
        return formatted[offset];
    }

    // String number n (1-based) of the string set; empty for 0 or a missing string.
    std::string_view string(std::uint8_t n) const {
        std::string_view set(reinterpret_cast<const char*>(strings), stringsSize);
        for (std::uint8_t i = 1; n != 0 && !set.empty(); ++i) {
            std::size_t end = set.find('\0');
            if (end == std::string_view::npos) end = set.size();
            if (i == n) return set.substr(0, end);
            set.remove_prefix(end < set.size() ? end + 1 : end);
        }
        return {};
    }

    std::string text(std::size_t offset) const {
        std::optional<std::uint8_t> n = byteAt(offset);
        return n ? CleanText(string(*n)) : std::string();
    }
};

// Finds the structure at table[pos]; returns the position of the next one, or 0 when
// the table ends or is damaged here.
std::size_t NextStructure(const std::uint8_t* table, std::size_t size, std::size_t pos,
                          Structure& out) {
    if (size - pos < kStructureHeaderSize) return 0;
    std::size_t length = table[pos + kStructureLength];
    if (length < kStructureHeaderSize || length > size - pos) return 0;
    std::size_t stringsStart = pos + length;
    // The string set ends with two zero bytes (just two when it holds no string).
    for (std::size_t i = stringsStart; i + 1 < size; ++i) {
        if (table[i] == 0 && table[i + 1] == 0) {
            out = Structure{table + pos, length, table + stringsStart, i - stringsStart};
            return i + 2;
        }
    }
    return 0;
}

std::optional<std::uint32_t> Release(const Structure& s, std::size_t majorOffset) {
    std::optional<std::uint8_t> major = s.byteAt(majorOffset);
    std::optional<std::uint8_t> minor = s.byteAt(majorOffset + 1);
    // 0xFF in both means the firmware does not report a release.
    if (!major || !minor || (*major == 0xFF && *minor == 0xFF)) return std::nullopt;
    return static_cast<std::uint32_t>(*major) << 8 | *minor;
}

void Apply(const Structure& s, BoardIdentity& id) {
    switch (s.type()) {
        case kBiosInformation:
            id.texts[kBiosRevisionText] = s.text(0x05);
            id.firmwareRelease = Release(s, 0x14);
            break;
        case kSystemInformation:
            id.texts[kPlatformTypeText] = s.text(0x05);
            id.texts[kHwRevisionText] = s.text(0x06);
            break;
        case kBaseboardInformation:
            id.texts[kManufacturerText] = s.text(0x04);
            id.texts[kNameText] = s.text(0x05);
            id.texts[kRevisionText] = s.text(0x06);
            id.texts[kSerialText] = s.text(0x07);
            break;
        case kChassisInformation:
            if (std::optional<std::uint8_t> type = s.byteAt(0x05)) id.chassisType = *type & 0x7F;
            break;
        default: break;
    }
}

}  // namespace

void ParseSmbiosStructures(const std::uint8_t* table, std::size_t size, BoardIdentity& identity) {
    // Only the first structure of each type counts (a board has one board entry).
    bool seen[4] = {};
    Structure s{};
    for (std::size_t pos = 0; pos < size;) {
        std::size_t next = NextStructure(table, size, pos, s);
        if (next == 0 || s.type() == kEndOfTable) return;
        if (s.type() < 4 && !seen[s.type()]) {
            seen[s.type()] = true;
            Apply(s, identity);
        }
        pos = next;
    }
}

bool ParseRawSmbios(const std::uint8_t* blob, std::size_t size, BoardIdentity& identity) {
    if (blob == nullptr || size < kRawHeaderSize) return false;
    const std::uint8_t* stated = blob + offsetof(RawSmbiosHeader, length);
    std::uint32_t length = static_cast<std::uint32_t>(stated[0]) |
                           static_cast<std::uint32_t>(stated[1]) << 8 |
                           static_cast<std::uint32_t>(stated[2]) << 16 |
                           static_cast<std::uint32_t>(stated[3]) << 24;
    std::uint8_t major = blob[offsetof(RawSmbiosHeader, majorVersion)];
    std::uint8_t minor = blob[offsetof(RawSmbiosHeader, minorVersion)];
    if (major != 0) identity.smbiosVersion = static_cast<std::uint32_t>(major) << 8 | minor;
    // Never trust the stated length beyond the bytes we were given.
    std::size_t available = size - kRawHeaderSize;
    ParseSmbiosStructures(blob + kRawHeaderSize, length < available ? length : available,
                          identity);
    return true;
}

}  // namespace tesk4
