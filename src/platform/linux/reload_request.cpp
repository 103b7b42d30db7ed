#include "platform/reload_request.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <mutex>

namespace {

// The pipe's ends: the handler writes, the waiting thread reads. Both do not wait.
std::atomic<int> ReadEnd{-1};
std::atomic<int> WriteEnd{-1};
std::mutex Setup;

void OnHangUp(int) {
    const int saved = errno;
    RequestReload();
    errno = saved;
}

}  // namespace

int ListenForReloadRequests() {
    std::lock_guard<std::mutex> hold(Setup);
    if (WriteEnd.load() >= 0) return 0;
    int ends[2];
    if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) return errno;
    ReadEnd.store(ends[0]);
    WriteEnd.store(ends[1]);
    struct sigaction action {};
    action.sa_handler = OnHangUp;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    if (sigaction(SIGHUP, &action, nullptr) != 0) return errno;
    // Blocked here and in every thread started from here on, so that a SIGHUP cuts short
    // no other thread's wait; the waiting thread alone takes it.
    sigset_t hangUp;
    sigemptyset(&hangUp);
    sigaddset(&hangUp, SIGHUP);
    return pthread_sigmask(SIG_BLOCK, &hangUp, nullptr);
}

void RequestReload() {
    const int end = WriteEnd.load();
    // A full pipe already holds a request that has not been taken up.
    if (end >= 0) (void)!write(end, "r", 1);
}

void AwaitReloadRequest() {
    sigset_t hangUp;
    sigemptyset(&hangUp);
    sigaddset(&hangUp, SIGHUP);
    pthread_sigmask(SIG_UNBLOCK, &hangUp, nullptr);
    for (;;) {
        const int end = ReadEnd.load();
        if (end < 0) {
            pause();
            continue;
        }
        pollfd wait{end, POLLIN, 0};
        if (poll(&wait, 1, -1) <= 0) continue;
        char drained[64];
        bool taken = false;
        while (read(end, drained, sizeof(drained)) > 0) taken = true;
        if (taken) return;
    }
}
