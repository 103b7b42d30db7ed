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
    // Kernel files report no size: read until a read comes back short.
    if (text.capacity() < 4096) text.reserve(4096);
    text.resize(text.capacity());
    std::size_t got = 0;
    for (;;) {
        ssize_t n = pread(fd, &text[got], text.size() - got, static_cast<off_t>(got));
        if (n < 0) {
            text.clear();
            return false;
        }
        got += static_cast<std::size_t>(n);
        if (n == 0 || got < text.size()) break;
        text.resize(text.size() * 2);
    }
    text.resize(got);
    return got > 0;
}
