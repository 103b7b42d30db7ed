// The mount table reader on captured /proc/self/mountinfo texts, and the system's own.
#include <gtest/gtest.h>

#include <sys/statvfs.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/volume_figures.h"

namespace {

std::string Fixture(const std::string& name) {
    std::ifstream in(std::string(TESKMOD_FIXTURES) + "linux/" + name);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

struct Expected {
    const char* mountPoint;
    const char* fsType;
    const char* device;
    bool readOnly;
};

}  // namespace

// Pseudo, in-memory and network file systems go, a device already listed goes (bind
// mounts, files bound into a container), a mount covered by a later one goes (/home under
// a sandbox's empty tmpfs), escapes are undone, read-only is the file system's own
// option (a remount after errors counts, a read-only mount of a writable one does not),
// and lines that cannot be read are skipped without stopping the rest.
TEST(MountTable, CapturedTablesListTheLocalFileSystemsOnce) {
    struct Case {
        const char* fixture;
        std::vector<Expected> mounts;
    };
    const Case cases[] = {
        {"mountinfo-desktop",
         {{"/", "ext4", "259:2", false},
          {"/boot/efi", "vfat", "259:1", false},
          {"/mnt/Data Archive", "xfs", "8:17", false},
          {"/media/backup", "ext4", "8:33", true},
          {"/mnt/tab\tand\\slash", "ext4", "8:49", false},
          {"/var/lib/historian", "ext4", "8:81", true},
          {"/mnt/odd", "btrfs", "8:65", false}}},
        {"mountinfo-container", {{"/data", "ext4", "254:1", false}, {"/logs", "xfs", "254:2", false}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fixture);
        const std::string text = Fixture(c.fixture);
        ASSERT_FALSE(text.empty());
        const std::vector<MountEntry> mounts = ParseMountInfo(text);
        ASSERT_EQ(mounts.size(), c.mounts.size());
        for (std::size_t i = 0; i < mounts.size(); ++i) {
            EXPECT_EQ(mounts[i].mountPoint, c.mounts[i].mountPoint);
            EXPECT_EQ(mounts[i].fsType, c.mounts[i].fsType);
            EXPECT_EQ(mounts[i].device, c.mounts[i].device);
            EXPECT_EQ(mounts[i].readOnly, c.mounts[i].readOnly) << mounts[i].mountPoint;
        }
    }
}

TEST(MountTable, BrokenTextsGiveWhatCanBeRead) {
    const std::string cases[] = {
        "",
        "\n\n",
        "36 35 98:0 / /mnt\\04",              // an escape cut short, no separator
        "36 35 98:0 / /a\\999b rw - ext4 x rw",  // no octal escape: taken as it stands
        std::string("36 35 98:0 / /z\0y rw - ext4 x rw", 31),
    };
    EXPECT_TRUE(ParseMountInfo(cases[0]).empty());
    EXPECT_TRUE(ParseMountInfo(cases[1]).empty());
    EXPECT_TRUE(ParseMountInfo(cases[2]).empty());
    const std::vector<MountEntry> odd = ParseMountInfo(cases[3]);
    ASSERT_EQ(odd.size(), 1u);
    EXPECT_EQ(odd[0].mountPoint, "/a\\999b");
    EXPECT_EQ(ParseMountInfo(cases[4]).size(), 1u);
}

TEST(MountTable, LeftOutTypes) {
    for (const char* type : {"proc", "sysfs", "tmpfs", "cgroup2", "overlay", "squashfs", "nfs", "nfs4", "cifs",
                             "smb3", "9p", "fuse", "fuse.sshfs", "fuse.gvfsd-fuse", "autofs", "efivarfs"}) {
        EXPECT_TRUE(IsLeftOutFileSystem(type)) << type;
    }
    for (const char* type : {"ext4", "xfs", "btrfs", "vfat", "ntfs", "zfs", "f2fs", "ext2", "fusedummy"}) {
        EXPECT_FALSE(IsLeftOutFileSystem(type)) << type;
    }
}

// This machine's own table holds the file system of / (unless it is one left out), and
// its figures are those statvfs gives.
TEST(MountTable, SystemTableAndFiguresOfTheRoot) {
    std::vector<MountEntry> mounts;
    ASSERT_TRUE(ReadMountTable(mounts));
    struct statvfs root {};
    ASSERT_EQ(statvfs("/", &root), 0);
    for (const MountEntry& mount : mounts) {
        EXPECT_FALSE(IsLeftOutFileSystem(mount.fsType)) << mount.mountPoint;
        if (mount.mountPoint != "/") continue;
        VolumeFigures figures;
        ASSERT_TRUE(ReadVolumeFigures(mount, figures));
        EXPECT_EQ(figures.totalBytes, std::uint64_t{root.f_blocks} * root.f_frsize);
        EXPECT_GT(figures.availableBytes, 0u);
        EXPECT_LE(figures.availableBytes, figures.totalBytes);
    }
    VolumeFigures untouched;
    untouched.totalBytes = 7;
    EXPECT_FALSE(ReadVolumeFigures(MountEntry{"/no/such/folder/here", "ext4", "1:1", false}, untouched));
    EXPECT_EQ(untouched.totalBytes, 7u);
    std::uint64_t uptime = 0;
    EXPECT_TRUE(ReadUptimeSeconds(uptime));
    EXPECT_GT(uptime, 0u);
}
