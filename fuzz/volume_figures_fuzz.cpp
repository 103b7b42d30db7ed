// Any mountinfo text and any drive list: the parser and the drive walk list what they
// can read and never read past their input. The input is copied into a buffer of its
// exact size so that the address sanitizer sees every byte past its end.
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform/volume_figures.h"

namespace {

std::vector<char> drives;  // the drive list the fake answers with

std::uint32_t DriveStrings(std::uint32_t size, char* buffer) {
    // As the system does: the length without the last zero, or the size it needs.
    if (drives.size() + 1 > size) return static_cast<std::uint32_t>(drives.size() + 1);
    if (!drives.empty()) std::memcpy(buffer, drives.data(), drives.size());
    buffer[drives.size()] = '\0';
    return static_cast<std::uint32_t>(drives.size());
}
bool AnyFixed(const char* root) { return root[0] % 2 == 0; }
bool NoInformation(const char*, std::string&, bool&) { return false; }
bool NoSpace(const char*, std::uint64_t&, std::uint64_t&) { return false; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<char> bytes(data, data + size);
    for (const MountEntry& mount : ParseMountInfo(std::string_view(bytes.data(), bytes.size()))) {
        if (mount.mountPoint.empty() || IsLeftOutFileSystem(mount.fsType)) __builtin_trap();
    }
    drives = bytes;
    std::vector<MountEntry> fixed;
    (void)WalkFixedDrives(DriveCalls{DriveStrings, AnyFixed, NoInformation, NoSpace}, fixed);
    return 0;
}
