#include "platform/linux/kept_file.h"

#include <fcntl.h>
#include <unistd.h>

KeptFile::~KeptFile() {
    if (fd_.load() >= 0) close(fd_.load());
}

int KeptFile::Descriptor() {
    int fd = fd_.load();
    if (fd >= 0) return fd;
    std::lock_guard<std::mutex> hold(opening_);
    if (fd_.load() < 0) fd_.store(open(path_.c_str(), O_RDONLY | O_CLOEXEC));
    return fd_.load();
}

bool KeptFile::Read(std::string& text) {
    int fd = Descriptor();
    if (fd < 0) return false;
    // Kernel files report no size: read until a read comes back short. The chunks go
    // through the stack, so text is never filled ahead only to be overwritten.
    text.clear();
    char chunk[4096];
    for (;;) {
        ssize_t n = pread(fd, chunk, sizeof(chunk), static_cast<off_t>(text.size()));
        if (n < 0) {
            text.clear();
            return false;
        }
        text.append(chunk, static_cast<std::size_t>(n));
        if (static_cast<std::size_t>(n) < sizeof(chunk)) break;
    }
    return !text.empty();
}
