#include <sys/socket.h>
#include <unistd.h>

#include "debug_screen_viewer.h"
#include "platform/debug_screen.h"
#include "platform/linux/abstract_address.h"

int RunDebugScreenViewer(void (*onText)(const char* text)) {
    int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return 1;
    AbstractAddress screen = AbstractSocketAddress(kDebugScreenSocketName);
    if (bind(fd, screen.get(), screen.length) != 0) {
        close(fd);
        return 2;
    }
    char block[kDebugScreenBlockSize + 1];
    for (;;) {
        ssize_t n = recv(fd, block, kDebugScreenBlockSize, 0);
        if (n <= 0) continue;
        block[n] = '\0';  // the block is zero-terminated already; a short datagram is not
        onText(block);
    }
}
