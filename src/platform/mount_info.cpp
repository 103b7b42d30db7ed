#include <algorithm>
#include <array>
#include <cstddef>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/volume_figures.h"

namespace {

// Pseudo, in-memory and network file systems: none is a volume whose space fills up,
// and a network one may hang whoever asks it.
constexpr std::array<std::string_view, 43> kLeftOut = {
    "proc",     "sysfs",     "devtmpfs",  "devpts",     "tmpfs",     "ramfs",    "cgroup",
    "cgroup2",  "overlay",   "squashfs",  "securityfs", "pstore",    "bpf",      "tracefs",
    "debugfs",  "mqueue",    "hugetlbfs", "fusectl",    "configfs",  "autofs",   "binfmt_misc",
    "nsfs",     "rpc_pipefs", "efivarfs", "selinuxfs",  "iso9660",   "devfs",    "procfs",
    "nfsd",     "nfs",       "nfs4",      "cifs",       "smb3",      "smbfs",    "ncpfs",
    "9p",       "afs",       "ceph",      "glusterfs",  "lustre",    "fuse",     "fuseblk",
    "sshfs"};

// The next space-separated field of line from at; empty at the end.
std::string_view NextField(std::string_view line, std::size_t& at) {
    while (at < line.size() && line[at] == ' ') ++at;
    const std::size_t start = at;
    while (at < line.size() && line[at] != ' ') ++at;
    return line.substr(start, at - start);
}

// The kernel writes space, tab, newline and backslash in a path as \ and three octal
// digits; anything else stands as it is.
std::string Unescaped(std::string_view field) {
    std::string out;
    for (std::size_t i = 0; i < field.size(); ++i) {
        const bool octal = field[i] == '\\' && i + 3 < field.size();
        if (octal && field[i + 1] >= '0' && field[i + 1] <= '3' && field[i + 2] >= '0' &&
            field[i + 2] <= '7' && field[i + 3] >= '0' && field[i + 3] <= '7') {
            out += static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0'));
            i += 3;
        } else {
            out += field[i];
        }
    }
    return out;
}

bool HasOption(std::string_view options, std::string_view option) {
    for (std::size_t at = 0; at <= options.size();) {
        std::size_t comma = options.find(',', at);
        if (comma == std::string_view::npos) comma = options.size();
        if (options.substr(at, comma - at) == option) return true;
        at = comma + 1;
    }
    return false;
}

// One line: "36 35 98:0 /mnt1 /mnt2 rw,noatime master:1 - ext3 /dev/root rw,errors=continue".
// Read-only is the file system's own option (the last field), not the mount's: a service
// sandbox (ProtectSystem=strict) makes every mount read-only for the service alone, while
// a file system remounted read-only after errors says so in its own options.
bool ParseLine(std::string_view line, MountEntry& entry) {
    std::size_t at = 0;
    NextField(line, at);  // mount id
    NextField(line, at);  // parent id
    const std::string_view device = NextField(line, at);
    NextField(line, at);  // root of the mount within its file system
    const std::string_view mountPoint = NextField(line, at);
    const std::string_view options = NextField(line, at);
    std::string_view field;
    do {
        field = NextField(line, at);  // optional fields up to the separator
    } while (!field.empty() && field != "-");
    if (field != "-") return false;
    const std::string_view fsType = NextField(line, at);
    NextField(line, at);  // source
    const std::string_view superOptions = NextField(line, at);
    if (device.empty() || mountPoint.empty() || options.empty() || fsType.empty() || superOptions.empty())
        return false;
    entry.device = std::string(device);
    entry.mountPoint = Unescaped(mountPoint);
    entry.fsType = Unescaped(fsType);
    entry.readOnly = HasOption(superOptions, "ro");
    return true;
}

}  // namespace

bool IsLeftOutFileSystem(std::string_view fsType) {
    if (fsType.starts_with("fuse.")) return true;
    for (std::string_view type : kLeftOut) {
        if (type == fsType) return true;
    }
    return false;
}

std::vector<MountEntry> ParseMountInfo(std::string_view text) {
    std::vector<MountEntry> all;
    for (std::size_t at = 0; at < text.size();) {
        std::size_t end = text.find('\n', at);
        if (end == std::string_view::npos) end = text.size();
        MountEntry entry;
        if (ParseLine(text.substr(at, end - at), entry)) all.push_back(std::move(entry));
        at = end + 1;
    }
    // The table is in mount order: a later mount on the same point covers an earlier one,
    // whose figures statvfs could no longer give.
    std::set<std::string> covering, devices;
    std::vector<MountEntry> mounts;
    for (auto entry = all.rbegin(); entry != all.rend(); ++entry) {
        const bool covered = !covering.insert(entry->mountPoint).second;
        if (!covered && !IsLeftOutFileSystem(entry->fsType)) mounts.push_back(*entry);
    }
    std::reverse(mounts.begin(), mounts.end());
    std::erase_if(mounts, [&devices](const MountEntry& entry) { return !devices.insert(entry.device).second; });
    return mounts;
}
