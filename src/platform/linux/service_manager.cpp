// systemd's notification protocol written out rather than taken from libsystemd: it is
// one datagram on a Unix socket, and without the library the package needs no further
// runtime dependency and the static analysis sees the whole of it.
#include "platform/service_manager.h"

#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

struct NotifyAddress {
    sockaddr_un address{};
    socklen_t length = 0;  // 0: nobody listens
};

// The address NOTIFY_SOCKET names: a path, or an abstract name for a leading '@'. A name
// that does not fit is taken as nobody listening.
NotifyAddress NotifyAddressNow() {
    NotifyAddress out;
    const char* name = std::getenv("NOTIFY_SOCKET");
    if (name == nullptr || (name[0] != '/' && name[0] != '@')) return out;
    std::size_t length = std::strlen(name);
    if (length < 2 || length > sizeof(out.address.sun_path)) return out;
    out.address.sun_family = AF_UNIX;
    std::memcpy(out.address.sun_path, name, length);
    if (name[0] == '@') {
        out.address.sun_path[0] = '\0';  // abstract: no terminating zero either
        out.length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + length);
    } else if (length < sizeof(out.address.sun_path)) {
        out.length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + length + 1);
    }
    return out;
}

int SendState(int fd, const NotifyAddress& to, const char* state) {
    ssize_t sent = sendto(fd, state, std::strlen(state), MSG_NOSIGNAL,
                          reinterpret_cast<const sockaddr*>(&to.address), to.length);
    return sent < 0 ? errno : 0;
}

// What the termination handler needs, made ready beforehand: it may call nothing that
// allocates or reads the environment.
struct TerminationNotice {
    NotifyAddress to;
    int fd = -1;
};
TerminationNotice Termination;

void OnTermination(int signal) {
    int saved = errno;
    static const char kStopping[] = "STOPPING=1";
    sendto(Termination.fd, kStopping, sizeof(kStopping) - 1, MSG_NOSIGNAL,
           reinterpret_cast<const sockaddr*>(&Termination.to.address), Termination.to.length);
    errno = saved;
    // The handler was reset on entry (SA_RESETHAND): the signal, delivered again once the
    // handler returns, ends the process as it would have without us.
    raise(signal);
}

// "device:inode" as JOURNAL_STREAM writes them, against the stream on descriptor fd.
bool NamesStream(const char* text, int fd) {
    unsigned long long device = 0;
    unsigned long long inode = 0;
    struct stat info {};
    if (std::sscanf(text, "%llu:%llu", &device, &inode) != 2 || fstat(fd, &info) != 0) return false;
    return static_cast<unsigned long long>(info.st_dev) == device &&
           static_cast<unsigned long long>(info.st_ino) == inode;
}

}  // namespace

bool ServiceManagerListens() { return NotifyAddressNow().length != 0; }

int NotifyServiceManager(const char* state) {
    const NotifyAddress to = NotifyAddressNow();
    if (to.length == 0) return 0;
    int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return errno;
    int error = SendState(fd, to, state);
    close(fd);
    return error;
}

void NotifyReady() { NotifyServiceManager("READY=1"); }

void NotifyReloading() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    char state[64];
    std::snprintf(state, sizeof(state), "RELOADING=1\nMONOTONIC_USEC=%llu",
                  static_cast<unsigned long long>(now.tv_sec) * 1000000ULL +
                      static_cast<unsigned long long>(now.tv_nsec / 1000));
    NotifyServiceManager(state);
}

void NotifyStopping() { NotifyServiceManager("STOPPING=1"); }

void NotifyStatus(const char* text) {
    char state[256];
    std::snprintf(state, sizeof(state), "STATUS=%.*s", static_cast<int>(std::strcspn(text, "\n")),
                  text);
    NotifyServiceManager(state);
}

void NotifyWatchdog() { NotifyServiceManager("WATCHDOG=1"); }

std::int64_t WatchdogMicroseconds() {
    const char* usec = std::getenv("WATCHDOG_USEC");
    if (usec == nullptr) return 0;
    const char* pid = std::getenv("WATCHDOG_PID");
    if (pid != nullptr && std::strtoll(pid, nullptr, 10) != static_cast<long long>(getpid()))
        return 0;
    char* end = nullptr;
    long long value = std::strtoll(usec, &end, 10);
    return end != usec && *end == '\0' && value > 0 ? value : 0;
}

void NotifyStoppingOnTermination() {
    if (Termination.fd >= 0) return;
    Termination.to = NotifyAddressNow();
    if (Termination.to.length == 0) return;
    Termination.fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (Termination.fd < 0) return;
    struct sigaction action {};
    action.sa_handler = OnTermination;
    action.sa_flags = SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTERM, &action, nullptr);
}

StandardErrorStream LookAtStandardError() {
    StandardErrorStream stream;
    const char* names = std::getenv("JOURNAL_STREAM");
    if (names == nullptr || !NamesStream(names, 2)) return stream;
    stream.journal = true;
    struct stat output {};
    struct stat error {};
    stream.sameAsOutput = fstat(1, &output) == 0 && fstat(2, &error) == 0 &&
                          output.st_dev == error.st_dev && output.st_ino == error.st_ino;
    return stream;
}
