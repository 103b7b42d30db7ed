#include "debug_screen_probe.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>

#include "diagnostics/diagnostics.h"
#include "platform/debug_screen.h"
#include "platform/linux/abstract_address.h"

struct DebugScreenProbe::State {
    int fd = -1;
};

DebugScreenProbe::DebugScreenProbe(const char*, const char*) : state_(new State) {
    state_->fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    AbstractAddress screen = AbstractSocketAddress(kDebugScreenSocketName);
    if (bind(state_->fd, screen.get(), screen.length) != 0) {
        close(state_->fd);
        state_->fd = -1;
    }
    LookForDebugScreenNow();  // traces of this process reach it from now on
}

DebugScreenProbe::~DebugScreenProbe() {
    if (state_->fd >= 0) close(state_->fd);
    delete state_;
}

bool DebugScreenProbe::open() const { return state_->fd >= 0; }

std::vector<std::string> DebugScreenProbe::blocks() {
    std::vector<std::string> out;
    char block[kDebugScreenBlockSize + 64];
    for (;;) {
        ssize_t n = recv(state_->fd, block, sizeof(block), MSG_DONTWAIT);
        if (n < 0) break;
        out.emplace_back(block, static_cast<std::size_t>(n));
    }
    return out;
}

std::vector<std::string> DebugScreenProbe::newBlocks() { return blocks(); }
