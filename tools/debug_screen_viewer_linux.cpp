#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>

#include "debug_screen_viewer.h"
#include "platform/debug_screen.h"

int RunDebugScreenViewer(void (*onText)(const char* text)) {
    int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return 1;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path + 1, kDebugScreenSocketName, sizeof(kDebugScreenSocketName) - 1);
    socklen_t len =
        static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + sizeof(kDebugScreenSocketName));
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), len) != 0) {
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
