#pragma once

// The OS seam of the volume figures: which local file systems are mounted and how full
// each is, and how long the computer has run. Each target's half fills these records
// from its own sources (Linux: /proc/self/mountinfo and statvfs; Windows: the fixed
// drives). The parsers and walks behind them are portable code (mount_info.cpp,
// drive_walk.cpp), tested on every build machine.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// One mounted local file system.
struct MountEntry {
    std::string mountPoint;  // "/", "/var/log"; on Windows the drive, "C:\"
    std::string fsType;      // "ext4", "xfs"; empty on Windows until the figures name it
    std::string device;      // Linux: "major:minor"; Windows: the drive again
    bool readOnly = false;   // Linux: the file system's own options say ro; Windows: false until the figures say
};

// How full one file system is, in bytes.
struct VolumeFigures {
    std::uint64_t totalBytes = 0;
    std::uint64_t availableBytes = 0;  // what an unprivileged user may still write
    bool readOnly = false;             // Windows: the volume says it is read-only; Linux: false
    std::string fsType;                // Windows: the file system's name ("NTFS"); Linux: empty
};

// The local file systems mounted now, each once (Linux: the first mount of each
// device, pseudo, in-memory and network file systems left out). False when the table
// cannot be read; mounts is then untouched. Never waits on a disk.
bool ReadMountTable(std::vector<MountEntry>& mounts);

// The figures of the file system mounted at mount.mountPoint. May wait as long as the
// file system does (a hung disk or server): callers run it where a wait holds nobody.
// False when it cannot be read; figures is then untouched.
bool ReadVolumeFigures(const MountEntry& mount, VolumeFigures& figures);

// Seconds since the computer started. False when it cannot be read.
bool ReadUptimeSeconds(std::uint64_t& seconds);

// --- portable parts ----------------------------------------------------------------

// Whether a Linux file system type is left out of the volumes: pseudo and in-memory
// file systems (proc, sysfs, devtmpfs, devpts, tmpfs, ramfs, cgroup, cgroup2, overlay,
// squashfs, securityfs, pstore, bpf, tracefs, debugfs, mqueue, hugetlbfs, fusectl,
// configfs, autofs, binfmt_misc, nsfs, rpc_pipefs, efivarfs, selinuxfs, iso9660,
// devfs, procfs, nfsd) and network ones (nfs, nfs4, cifs, smb3, smbfs, ncpfs, 9p, afs,
// ceph, glusterfs, lustre, and every FUSE file system, "fuse" and "fuse.*", sshfs
// among them).
bool IsLeftOutFileSystem(std::string_view fsType);

// The mounts a /proc/self/mountinfo text lists, in its order, with the octal escapes of
// the mount point (\040 space, \011 tab, \012 newline, \134 backslash) undone; left out
// are the types IsLeftOutFileSystem names, a mount covered by a later one on the same
// point, a device already listed (a bind mount or a second mount of one file system)
// and lines that cannot be read.
std::vector<MountEntry> ParseMountInfo(std::string_view text);

// The calls the Windows drive walk makes, in their terms (the Windows half binds the
// system's: GetLogicalDriveStringsA, GetDriveTypeA, GetVolumeInformationA's flags and
// file system name, GetDiskFreeSpaceExA); tests give their own.
struct DriveCalls {
    // Fills buffer (size bytes) with "C:\\\0D:\\\0\0"; the length written without the
    // last zero, or the size needed when it does not fit, 0 on failure.
    std::uint32_t (*logicalDriveStrings)(std::uint32_t size, char* buffer);
    bool (*isFixed)(const char* root);
    // The file system's name and whether the volume is read-only; false on failure.
    bool (*volumeInformation)(const char* root, std::string& fsName, bool& readOnly);
    // Bytes free to the caller and in all; false on failure.
    bool (*diskFreeSpace)(const char* root, std::uint64_t& availableBytes, std::uint64_t& totalBytes);
};

// The fixed drives, in drive order (roots only: nothing on a drive is asked yet); false
// when the drive list cannot be read.
bool WalkFixedDrives(const DriveCalls& calls, std::vector<MountEntry>& drives);

// The figures of one drive through calls: its space, and its file system's name and
// read-only flag (both left as they are when the volume information cannot be read).
bool DriveFigures(const DriveCalls& calls, const MountEntry& drive, VolumeFigures& figures);
