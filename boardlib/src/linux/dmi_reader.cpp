/*
 * Builds a BoardIdentity from small files below a given root. ReadSmallFile turns an unopened file
 * into an empty string, which CleanText keeps empty and the number, release and entry point
 * parsers turn into an unset optional, so one missing file never stops the others from being read.
 */
#include <fstream>
#include <iterator>
#include <sstream>

#include "linux/sysfs_board.h"

namespace tesk4 {

namespace {

// At most this many bytes of any file; DMI texts are short.
constexpr std::streamsize kMaxFileBytes = 4096;

std::string ReadSmallFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    std::string data(static_cast<std::size_t>(kMaxFileBytes), '\0');
    in.read(data.data(), kMaxFileBytes);
    // A short file ends the read early; gcount gives the bytes received, and the padding zeros are
    // dropped.
    data.resize(static_cast<std::size_t>(in.gcount()));
    return data;
}

// A whole-number file such as chassis_type ("10\n").
std::optional<std::uint32_t> ReadNumber(const std::string& path) {
    std::istringstream in(ReadSmallFile(path));
    unsigned long n = 0;
    // The upper bound matters where unsigned long has 64 bits.
    if (!(in >> n) || n > 0xFFFFFFFFul) return std::nullopt;
    return static_cast<std::uint32_t>(n);
}

// A "major.minor" file such as bios_release ("5.17\n").
std::optional<std::uint32_t> ReadRelease(const std::string& path) {
    std::istringstream in(ReadSmallFile(path));
    unsigned major = 0, minor = 0;
    char dot = 0;
    if (!(in >> major >> dot >> minor) || dot != '.' || major > 255 || minor > 255) {
        return std::nullopt;
    }
    // Both parts are at most 255, so minor cannot spill into major: "5.17" gives 5 * 256 + 17 =
    // 1297.
    return major << 8 | minor;
}

// The SMBIOS entry point: "_SM_" (version at bytes 6, 7) or "_SM3_" (bytes 7, 8).
std::optional<std::uint32_t> ReadEntryPointVersion(const std::string& path) {
    std::string ep = ReadSmallFile(path);
    auto version = [&](std::size_t at) -> std::optional<std::uint32_t> {
        // A file cut off before both version bytes gives no version instead of a read past its
        // end.
        if (ep.size() < at + 2) return std::nullopt;
        return static_cast<std::uint32_t>(static_cast<unsigned char>(ep[at])) << 8 |
               static_cast<unsigned char>(ep[at + 1]);
    };
    // The anchors differ at their fourth character, so at most one test matches.
    if (ep.compare(0, 5, "_SM3_") == 0) return version(7);
    if (ep.compare(0, 4, "_SM_") == 0) return version(6);
    return std::nullopt;
}

}  // namespace

BoardIdentity ReadDmiIdentity(const std::string& root) {
    const std::string dir = root + "/sys/class/dmi/id/";
    // The order must follow TextId, since the index is the text identifier.
    static const char* const kTextFiles[kTextCount] = {
        "board_vendor", "board_name",      "board_version", "board_serial",
        "bios_version", "product_version", "product_name"};
    BoardIdentity id;
    for (std::uint32_t t = 0; t < kTextCount; ++t) {
        id.texts[t] = CleanText(ReadSmallFile(dir + kTextFiles[t]));
    }
    id.chassisType = ReadNumber(dir + "chassis_type");
    id.firmwareRelease = ReadRelease(dir + "bios_release");
    id.smbiosVersion = ReadEntryPointVersion(root + "/sys/firmware/dmi/tables/smbios_entry_point");
    return id;
}

}  // namespace tesk4
