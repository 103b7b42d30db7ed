#include "platform/instance_lock.h"

#include <sys/socket.h>
#include <unistd.h>

#include "platform/linux/abstract_address.h"

namespace {
int InstanceSocket = -1;
}  // namespace

bool EveryCommandTakesInstanceLock() { return false; }

bool AcquireInstanceLock() {
    if (InstanceSocket >= 0) return true;
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return true;  // no way to tell: do not stop the only instance
    AbstractAddress lock = AbstractSocketAddress(kInstanceLockName);
    if (bind(fd, lock.get(), lock.length) != 0) {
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
