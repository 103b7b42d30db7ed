#include "platform/file_probe.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

FileProbe ProbeFile(const char* path) {
    FileProbe probe;
    struct stat info {};
    if (stat(path, &info) != 0) {
        if (errno == ENOENT || errno == ENOTDIR) return probe;
        probe.state = FileState::kUnreadable;
        probe.error = errno;
        return probe;
    }
    probe.size = static_cast<std::uint64_t>(info.st_size);
    probe.modified = static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    probe.everyoneMayRead = (info.st_mode & S_IROTH) != 0;
    if (S_ISDIR(info.st_mode)) {
        probe.state = FileState::kUnreadable;
        probe.folder = true;
        probe.error = EISDIR;
        return probe;
    }
    // Only a plain file is opened to see whether it may be read: opening a pipe or a
    // device can have effects of its own.
    if (!S_ISREG(info.st_mode)) {
        probe.state = FileState::kReadable;
        return probe;
    }
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        probe.state = FileState::kUnreadable;
        probe.error = errno;
        return probe;
    }
    close(fd);
    probe.state = FileState::kReadable;
    return probe;
}
