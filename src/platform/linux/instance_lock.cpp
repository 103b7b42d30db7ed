#include "platform/instance_lock.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>

namespace {
int InstanceSocket = -1;
}  // namespace

bool AcquireInstanceLock() {
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return true;  // no way to tell: do not stop the only instance
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path + 1, kInstanceLockName, sizeof(kInstanceLockName) - 1);
    socklen_t len =
        static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + sizeof(kInstanceLockName));
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), len) != 0) {
        close(fd);
        return false;
    }
    InstanceSocket = fd;
    return true;  // the descriptor stays open for the life of the process
}

void ReleaseInstanceLock() {
    if (InstanceSocket < 0) return;
    close(InstanceSocket);
    InstanceSocket = -1;
}
