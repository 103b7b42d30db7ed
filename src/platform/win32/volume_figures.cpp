/*
 * Feeds the Windows drive calls to the shared drive code. kSystemDrives bundles them as function
 * pointers, and WalkFixedDrives and DriveFigures receive that table, so the walk itself makes no
 * system call by name here. The uptime reading stands apart from it.
 */
#include <windows.h>

#include <string>
#include <vector>

#include "platform/volume_figures.h"

namespace {

std::uint32_t SystemDriveStrings(std::uint32_t size, char* buffer) {
    return GetLogicalDriveStringsA(size, buffer);
}

bool SystemIsFixed(const char* root) { return GetDriveTypeA(root) == DRIVE_FIXED; }

bool SystemVolumeInformation(const char* root, std::string& fsName, bool& readOnly) {
    char name[MAX_PATH + 1] = {};
    DWORD flags = 0;
    // The label and serial number are not asked for. On failure fsName and readOnly keep their old
    // values.
    if (!GetVolumeInformationA(root, nullptr, 0, nullptr, nullptr, &flags, name, sizeof(name))) return false;
    fsName = name;
    readOnly = (flags & FILE_READ_ONLY_VOLUME) != 0;
    return true;
}

bool SystemDiskFreeSpace(const char* root, std::uint64_t& availableBytes, std::uint64_t& totalBytes) {
    ULARGE_INTEGER available{}, total{}, free{};
    // The first figure is what the calling user may still use, which a quota can hold below the
    // volume's free space.
    if (!GetDiskFreeSpaceExA(root, &available, &total, &free)) return false;
    availableBytes = available.QuadPart;
    totalBytes = total.QuadPart;
    return true;
}

constexpr DriveCalls kSystemDrives = {SystemDriveStrings, SystemIsFixed, SystemVolumeInformation,
                                      SystemDiskFreeSpace};

}  // namespace

bool ReadMountTable(std::vector<MountEntry>& mounts) { return WalkFixedDrives(kSystemDrives, mounts); }

bool ReadVolumeFigures(const MountEntry& mount, VolumeFigures& figures) {
    return DriveFigures(kSystemDrives, mount, figures);
}

bool ReadUptimeSeconds(std::uint64_t& seconds) {
    // Through the runtime's slot (src/runtime): the system's count where it has one.
    seconds = GetTickCount64() / 1000;
    return true;
}
