#include "platform/instance_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/linux/instance_lock_file.h"

// The lock is a file held with flock. What keeps another user from taking it first, or
// from holding it: the folder can be written only by root and its owner (the service's
// user), and the file is made without access for anyone else, so nobody else can open
// it, and flock needs an open file. (An abstract socket name, the lock before, could be
// bound by any user.) The file stays behind, empty; a file nobody holds is free.

namespace {

int LockFile = -1;

struct Folder {
    int fd = -1;
    struct stat info {};
    std::string path;
};

// A folder this user may keep the lock in: a folder that no one but its owner may write
// to, owned by this user (root takes any owner's: root or the service's user made it).
int OpenFolder(const std::string& path, uid_t self, Folder* out) {
    int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return errno;
    struct stat info {};
    int error = fstat(fd, &info) != 0 ? errno : 0;
    if (error == 0 && ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0 ||
                       (self != 0 && info.st_uid != self))) {
        error = EACCES;
    }
    if (error != 0) {
        close(fd);
        return error;
    }
    out->fd = fd;
    out->info = info;
    out->path = path;
    return 0;
}

int FindFolder(Folder* folder, std::string* problem) {
    const uid_t self = geteuid();
    if (self == 0) mkdir(kInstanceLockFolder, 0755);  // where it exists already: EEXIST
    int error = OpenFolder(kInstanceLockFolder, self, folder);
    if (error == 0) return 0;
    if (self != 0) {
        std::string own = "/run/user/" + std::to_string(self);
        if (OpenFolder(own, self, folder) == 0) return 0;
        *problem = std::string("no folder for the instance lock: ") + kInstanceLockFolder +
                   " is neither root's nor this user's to write, and " + own + " is not this user's";
        return EACCES;
    }
    *problem = std::string("no folder for the instance lock: ") + kInstanceLockFolder + ": " +
               std::strerror(error);
    return error;
}

// Opens the lock file in folder, making it when missing. A file that root makes in the
// service's folder goes to that user, whose service must be able to take it later.
int OpenLockFile(const Folder& folder, const std::string& name, int* out) {
    int fd = openat(folder.fd, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0 && geteuid() == 0 && folder.info.st_uid != 0 &&
        fchown(fd, folder.info.st_uid, folder.info.st_gid) != 0) {
        int error = errno;
        close(fd);
        return error;
    }
    if (fd < 0 && errno == EEXIST) fd = openat(folder.fd, name.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return errno;
    // Only a plain file of its own: never a link to some other file.
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_nlink != 1) {
        close(fd);
        return EPERM;
    }
    *out = fd;
    return 0;
}

}  // namespace

std::string InstanceLockFileName() {
    struct stat network {};
    std::string tag = stat("/proc/self/ns/net", &network) == 0 ? "." + std::to_string(network.st_ino) : "";
    return kInstanceLockName + tag + ".lock";
}

bool EveryCommandTakesInstanceLock() { return false; }

int AcquireInstanceLock(std::string* problem) {
    if (LockFile >= 0) return 0;
    Folder folder;
    std::string why;
    int error = FindFolder(&folder, &why);
    if (error != 0) {
        if (problem != nullptr) *problem = why;
        return error;
    }
    const std::string name = InstanceLockFileName();
    int fd = -1;
    error = OpenLockFile(folder, name, &fd);
    close(folder.fd);
    if (error == 0 && flock(fd, LOCK_EX | LOCK_NB) != 0) {
        error = errno;
        close(fd);
        if (error == EWOULDBLOCK) return kInstanceLockHeld;
    }
    if (error != 0) {
        if (problem != nullptr) {
            *problem = "cannot take the instance lock " + folder.path + "/" + name + ": " +
                       std::strerror(error);
        }
        return error;
    }
    LockFile = fd;  // held for the life of the process
    return 0;
}

void ReleaseInstanceLock() {
    if (LockFile < 0) return;
    close(LockFile);
    LockFile = -1;
}
