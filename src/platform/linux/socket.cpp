#include "platform/socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <vector>

#include "platform/deadline.h"
#include "platform/ipv4_sockaddr.h"

namespace {

thread_local int lastError = 0;

// Records a failed call's errno value as the thread's latest code. An interrupted call
// counts as one that found nothing yet (EAGAIN): the caller tries again.
int Fail(int errnoValue) {
    lastError = errnoValue == EINTR ? kSocketErrorPending : errnoValue;
    return lastError;
}

// Handles are descriptors plus one, so that descriptor 0 is never mistaken for "none".
int Fd(SocketHandle socket) { return static_cast<int>(socket) - 1; }
SocketHandle Handle(int fd) { return static_cast<SocketHandle>(fd) + 1; }

SocketHandle Open(int type) {
    int fd = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        Fail(errno);
        return 0;
    }
    return Handle(fd);
}

int Result(int rc) { return rc == 0 ? 0 : Fail(errno); }

// Switches a socket between waiting and not waiting in its calls.
bool SetBlocking(int fd, bool blocking) {
    int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0) return false;
    flags = blocking ? flags & ~O_NONBLOCK : flags | O_NONBLOCK;
    return ::fcntl(fd, F_SETFL, flags) == 0;
}

// The outcome of a connect that poll reported as settled.
int SettledConnect(int fd) {
    int problem = 0;
    socklen_t len = sizeof(problem);
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &problem, &len) != 0) return Fail(errno);
    if (problem != 0) return Fail(problem);
    return SetBlocking(fd, true) ? 0 : Fail(errno);
}

}  // namespace

std::intptr_t SystemSocketOf(SocketHandle socket) { return socket == 0 ? -1 : Fd(socket); }

int StartSockets() { return 0; }  // nothing to start; SIGPIPE is avoided per send

SocketHandle OpenTcpSocket() { return Open(SOCK_STREAM); }
SocketHandle OpenUdpSocket() { return Open(SOCK_DGRAM); }
int LastSocketError() { return lastError; }

std::string SocketErrorText(int code) {
    char buffer[256];
    return strerror_r(code, buffer, sizeof(buffer));  // the GNU form: the text itself
}

int BindSocket(SocketHandle socket, Ipv4Endpoint local) {
    // A restarted server binds again at once despite connections still in TIME_WAIT, as
    // on Windows; Linux never lets two listeners share the port this way.
    int type = 0;
    socklen_t typeLen = sizeof(type);
    int on = 1;
    if (::getsockopt(Fd(socket), SOL_SOCKET, SO_TYPE, &type, &typeLen) == 0 && type == SOCK_STREAM) {
        ::setsockopt(Fd(socket), SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
    }
    sockaddr_in sa = ToSockaddr(local);
    return Result(::bind(Fd(socket), reinterpret_cast<sockaddr*>(&sa), sizeof(sa)));
}

int ListenSocket(SocketHandle socket, int backlog) { return Result(::listen(Fd(socket), backlog)); }

int ConnectSocket(SocketHandle socket, Ipv4Endpoint remote) {
    sockaddr_in sa = ToSockaddr(remote);
    return Result(::connect(Fd(socket), reinterpret_cast<sockaddr*>(&sa), sizeof(sa)));
}

int StartConnect(SocketHandle socket, Ipv4Endpoint remote) {
    int fd = Fd(socket);
    if (!SetBlocking(fd, false)) return Fail(errno);
    sockaddr_in sa = ToSockaddr(remote);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof(sa)) == 0) {
        return SetBlocking(fd, true) ? 0 : Fail(errno);
    }
    if (errno == EINPROGRESS) return kSocketErrorWouldBlock;
    return Fail(errno);
}

int AwaitConnects(const SocketHandle* sockets, int* outcomes, std::size_t count, int timeoutMs) {
    std::vector<pollfd> entries(count);
    for (std::size_t i = 0; i < count; ++i) {
        entries[i] = {Fd(sockets[i]), POLLOUT, 0};
        outcomes[i] = kSocketErrorWouldBlock;
    }
    int rc = ::poll(entries.data(), count, timeoutMs);
    if (rc < 0) {
        Fail(errno);
        return -1;
    }
    int settled = 0;
    for (std::size_t i = 0; i < count; ++i) {
        if (entries[i].revents == 0) continue;
        outcomes[i] = SettledConnect(entries[i].fd);
        ++settled;
    }
    return settled;
}

int ShutdownSocket(SocketHandle socket) { return Result(::shutdown(Fd(socket), SHUT_RDWR)); }
int CloseSocket(SocketHandle socket) { return Result(::close(Fd(socket))); }

SocketHandle AcceptSocket(SocketHandle listener, Ipv4Endpoint* peer, int* error) {
    sockaddr_in sa{};
    socklen_t len = sizeof(sa);
    int fd = ::accept4(Fd(listener), reinterpret_cast<sockaddr*>(&sa), &len, SOCK_CLOEXEC);
    if (fd < 0) {
        *error = Fail(errno);
        return 0;
    }
    *peer = FromSockaddr(sa);
    return Handle(fd);
}

int ReceiveSocket(SocketHandle socket, void* buffer, std::size_t size, int* error) {
    ssize_t n = ::recv(Fd(socket), buffer, size, 0);
    if (n < 0) *error = Fail(errno);
    return static_cast<int>(n);
}

int SendSocket(SocketHandle socket, const void* data, std::size_t size, int* error) {
    ssize_t n = ::send(Fd(socket), data, size, MSG_NOSIGNAL);
    if (n < 0) *error = Fail(errno);
    return static_cast<int>(n);
}

int SendWhole(SocketHandle socket, const void* data, std::size_t size, int timeoutMs, int* error) {
    const Deadline deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    const char* bytes = static_cast<const char*>(data);
    std::size_t sent = 0;
    // Sends that do not wait, and a wait of our own between them, so that the time-out
    // holds for the whole message rather than for each send.
    while (sent < size) {
        ssize_t n = ::send(Fd(socket), bytes + sent, size - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
            *error = Fail(errno);
            break;
        }
        const int wait = timeoutMs < 0 ? -1 : MillisecondsUntil(deadline);
        if (wait == 0) {
            *error = Fail(ETIMEDOUT);
            break;
        }
        pollfd entry{Fd(socket), POLLOUT, 0};
        if (::poll(&entry, 1, wait) < 0 && errno != EINTR) {
            *error = Fail(errno);
            break;
        }
    }
    return static_cast<int>(sent);
}

int ReceiveFromSocket(SocketHandle socket, void* buffer, std::size_t size, Ipv4Endpoint* from,
                      int* error) {
    sockaddr_in sa{};
    socklen_t len = sizeof(sa);
    // MSG_TRUNC reports a datagram's real size, so a longer one fails as on Windows
    // instead of arriving cut.
    ssize_t n = ::recvfrom(Fd(socket), buffer, size, MSG_TRUNC, reinterpret_cast<sockaddr*>(&sa),
                           &len);
    if (n > static_cast<ssize_t>(size)) {
        *error = Fail(EMSGSIZE);
        *from = FromSockaddr(sa);  // the datagram did arrive: its sender is known
        n = -1;
    } else if (n < 0) {
        *error = Fail(errno);
    } else {
        *from = FromSockaddr(sa);
    }
    return static_cast<int>(n);
}

int SendToSocket(SocketHandle socket, const void* data, std::size_t size, Ipv4Endpoint to,
                 int* error) {
    sockaddr_in sa = ToSockaddr(to);
    ssize_t n = ::sendto(Fd(socket), data, size, MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&sa),
                         sizeof(sa));
    if (n < 0) *error = Fail(errno);
    return static_cast<int>(n);
}

int SetReceiveTimeout(SocketHandle socket, int timeoutMs) {
    timeval tv{};
    tv.tv_sec = timeoutMs / 1000;
    tv.tv_usec = (timeoutMs % 1000) * 1000;
    return Result(::setsockopt(Fd(socket), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv)));
}

int SetSendTimeout(SocketHandle socket, int timeoutMs) {
    timeval tv{};
    tv.tv_sec = timeoutMs / 1000;
    tv.tv_usec = (timeoutMs % 1000) * 1000;
    return Result(::setsockopt(Fd(socket), SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof(tv)));
}

int SetSendBuffer(SocketHandle socket, int bytes) {
    return Result(::setsockopt(Fd(socket), SOL_SOCKET, SO_SNDBUF, &bytes, sizeof(bytes)));
}

int SetSocketBuffers(SocketHandle socket, int bytes) {
    if (::setsockopt(Fd(socket), SOL_SOCKET, SO_SNDBUF, &bytes, sizeof(bytes)) != 0) return Fail(errno);
    return Result(::setsockopt(Fd(socket), SOL_SOCKET, SO_RCVBUF, &bytes, sizeof(bytes)));
}

namespace {

// Waits up to timeoutMs for events on socket; a signal does not end the wait.
int WaitFor(SocketHandle socket, short events, int timeoutMs) {
    const Deadline deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    pollfd entry{Fd(socket), events, 0};
    int wait = timeoutMs;
    for (;;) {
        int rc = ::poll(&entry, 1, wait);
        if (rc >= 0) return rc > 0 ? 1 : 0;
        if (errno != EINTR) break;
        if (timeoutMs >= 0) wait = MillisecondsUntil(deadline);  // below 0: no time limit
    }
    Fail(errno);
    return -1;
}

}  // namespace

int WaitForReadable(SocketHandle socket, int timeoutMs) { return WaitFor(socket, POLLIN, timeoutMs); }

int WaitForWritable(SocketHandle socket, int timeoutMs) { return WaitFor(socket, POLLOUT, timeoutMs); }

int SetNonBlocking(SocketHandle socket, bool nonBlocking) {
    int flags = ::fcntl(Fd(socket), F_GETFL, 0);
    if (flags < 0) return Fail(errno);
    flags = nonBlocking ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
    return Result(::fcntl(Fd(socket), F_SETFL, flags));
}

int SetNoDelay(SocketHandle socket) {
    int on = 1;
    return Result(::setsockopt(Fd(socket), IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on)));
}

int EnableBroadcast(SocketHandle socket) {
    int on = 1;
    return Result(::setsockopt(Fd(socket), SOL_SOCKET, SO_BROADCAST, &on, sizeof(on)));
}

int LocalEndpoint(SocketHandle socket, Ipv4Endpoint* local) {
    sockaddr_in sa{};
    socklen_t len = sizeof(sa);
    if (::getsockname(Fd(socket), reinterpret_cast<sockaddr*>(&sa), &len) != 0) return Fail(errno);
    *local = FromSockaddr(sa);
    return 0;
}
