#include <sys/statvfs.h>
#include <time.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/volume_figures.h"

bool ReadMountTable(std::vector<MountEntry>& mounts) {
    std::ifstream in("/proc/self/mountinfo");
    if (!in) return false;
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad()) return false;
    mounts = ParseMountInfo(text.str());
    return true;
}

bool ReadVolumeFigures(const MountEntry& mount, VolumeFigures& figures) {
    struct statvfs status {};
    if (statvfs(mount.mountPoint.c_str(), &status) != 0) return false;
    const std::uint64_t unit = status.f_frsize != 0 ? status.f_frsize : status.f_bsize;
    figures.totalBytes = std::uint64_t{status.f_blocks} * unit;
    figures.availableBytes = std::uint64_t{status.f_bavail} * unit;
    // Not ST_RDONLY: it also holds for a mount that a service sandbox made read-only for
    // the service alone (the mount table's file-system options say what the disk is).
    return true;
}

bool ReadUptimeSeconds(std::uint64_t& seconds) {
    // The boot clock counts the time the computer slept as well, as /proc/uptime does.
    timespec now{};
    if (clock_gettime(CLOCK_BOOTTIME, &now) != 0 || now.tv_sec < 0) return false;
    seconds = static_cast<std::uint64_t>(now.tv_sec);
    return true;
}
