#include <cstring>
#include <string>
#include <vector>

#include "platform/volume_figures.h"

bool WalkFixedDrives(const DriveCalls& calls, std::vector<MountEntry>& drives) {
    // 26 drives of "X:\" and their zeros; a longer answer (the size it needs) is read again.
    std::vector<char> buffer(4 * 26 + 1);
    std::uint32_t length = calls.logicalDriveStrings(static_cast<std::uint32_t>(buffer.size()), buffer.data());
    if (length >= buffer.size()) {
        buffer.assign(std::size_t{length} + 1, '\0');
        length = calls.logicalDriveStrings(static_cast<std::uint32_t>(buffer.size()), buffer.data());
    }
    if (length == 0 || length >= buffer.size()) return false;
    buffer[length] = '\0';  // the list ends within what was written, whatever the callee did
    std::vector<MountEntry> found;
    for (std::size_t at = 0; at < length;) {
        const char* root = buffer.data() + at;
        const std::size_t size = std::strlen(root);
        if (size == 0) break;
        if (calls.isFixed(root)) {
            MountEntry drive;
            drive.mountPoint = root;
            drive.device = root;
            found.push_back(std::move(drive));
        }
        at += size + 1;
    }
    drives = std::move(found);
    return true;
}

bool DriveFigures(const DriveCalls& calls, const MountEntry& drive, VolumeFigures& figures) {
    std::uint64_t available = 0, total = 0;
    if (!calls.diskFreeSpace(drive.mountPoint.c_str(), available, total)) return false;
    std::string fsName;
    bool readOnly = false;
    if (calls.volumeInformation(drive.mountPoint.c_str(), fsName, readOnly)) {
        figures.fsType = fsName;
        figures.readOnly = readOnly;
    }
    figures.totalBytes = total;
    figures.availableBytes = available;
    return true;
}
