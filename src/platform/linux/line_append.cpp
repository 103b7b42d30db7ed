#include "platform/line_append.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

int AppendLine(const char* path, const char* line) {
    int fd = ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) return errno;
    std::string text = std::string(line) + "\n";
    struct stat before {};
    const bool sized = ::fstat(fd, &before) == 0;
    std::size_t written = 0;
    int error = 0;
    while (written < text.size()) {
        ssize_t n = ::write(fd, text.data() + written, text.size() - written);
        if (n > 0) {
            written += static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            error = n < 0 ? errno : ENOSPC;
            break;
        }
    }
    // A part of the line is taken back; a file that cannot be cut back keeps it.
    if (error != 0 && written > 0 && sized) (void)::ftruncate(fd, before.st_size);
    if (::close(fd) != 0 && error == 0) error = errno;
    return error;
}
