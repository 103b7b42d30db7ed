#include "platform/debug_screen.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/linux/abstract_address.h"

namespace {

// One unbound datagram socket for the whole process: every refresh of the status
// registers traces three lines, and a socket per line cost more than the refresh
// itself. Each send still names the viewer, so a viewer opened later is found.
int TraceSocket() {
    static const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    return fd;
}

}  // namespace

bool DebugScreenOpen() {
    int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    static const AbstractAddress viewer = AbstractSocketAddress(kDebugScreenSocketName);
    // A datagram socket connects only to a bound address, and sends nothing doing so.
    bool open = connect(fd, viewer.get(), viewer.length) == 0;
    close(fd);
    return open;
}

int SendToDebugScreen(const char* text) {
    int fd = TraceSocket();
    if (fd < 0) return 0;

    static const AbstractAddress viewer = AbstractSocketAddress(kDebugScreenSocketName);

    char block[kDebugScreenBlockSize] = {};
    std::strncpy(block, text, kDebugScreenBlockSize - 1);

    ssize_t sent =
        sendto(fd, block, sizeof(block), MSG_DONTWAIT | MSG_NOSIGNAL, viewer.get(), viewer.length);
    int err = errno;
    if (sent < 0 && (err == ECONNREFUSED || err == ENOENT)) return 0;  // no viewer open
    return 1;
}
