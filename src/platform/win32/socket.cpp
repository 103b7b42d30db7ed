#include "platform/socket.h"

#include <winsock2.h>

#include <chrono>

#include "platform/deadline.h"
#include "platform/ipv4_sockaddr.h"

namespace {

SOCKET Sock(SocketHandle socket) { return static_cast<SOCKET>(socket); }

SocketHandle Open(int type, int protocol) {
    SOCKET s = ::socket(AF_INET, type, protocol);
    return s == INVALID_SOCKET ? 0 : static_cast<SocketHandle>(s);
}

int Result(int rc) { return rc == 0 ? 0 : WSAGetLastError(); }

int Count(int n, int* error) {
    if (n == SOCKET_ERROR) {
        *error = WSAGetLastError();
        return -1;
    }
    return n;
}

bool SetBlocking(SOCKET s, bool blocking) {
    u_long nonBlocking = blocking ? 0 : 1;
    return ::ioctlsocket(s, FIONBIO, &nonBlocking) == 0;
}

// A wait of ms milliseconds as select takes it.
timeval TimevalOf(int ms) { return timeval{ms / 1000, (ms % 1000) * 1000}; }

// Membership in a set that select filled, read without the set helpers' import.
bool InSet(const fd_set& set, SOCKET s) {
    for (u_int i = 0; i < set.fd_count; ++i) {
        if (set.fd_array[i] == s) return true;
    }
    return false;
}

// The error of a connect that select reported as failed.
int FailedConnect(SOCKET s) {
    int problem = 0;
    int len = sizeof(problem);
    if (::getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&problem), &len) != 0) {
        return WSAGetLastError();
    }
    return problem != 0 ? problem : WSAECONNREFUSED;
}

}  // namespace

std::intptr_t SystemSocketOf(SocketHandle socket) {
    return socket == 0 ? -1 : static_cast<std::intptr_t>(Sock(socket));
}

int StartSockets() {
    WSADATA data;
    return WSAStartup(MAKEWORD(1, 1), &data);
}

SocketHandle OpenTcpSocket() { return Open(SOCK_STREAM, IPPROTO_TCP); }
SocketHandle OpenUdpSocket() { return Open(SOCK_DGRAM, IPPROTO_UDP); }
int LastSocketError() { return WSAGetLastError(); }

std::string SocketErrorText(int code) {
    char buffer[512];
    DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                  nullptr, static_cast<DWORD>(code), 0, buffer, sizeof(buffer),
                                  nullptr);
    std::string text(buffer, length);
    while (!text.empty() && (text.back() == '\r' || text.back() == '\n' || text.back() == ' ')) {
        text.pop_back();
    }
    return text.empty() ? "error " + std::to_string(code) : text;
}

int BindSocket(SocketHandle socket, Ipv4Endpoint local) {
    sockaddr_in sa = ToSockaddr(local);
    return Result(::bind(Sock(socket), reinterpret_cast<sockaddr*>(&sa), sizeof(sa)));
}

int ListenSocket(SocketHandle socket, int backlog) { return Result(::listen(Sock(socket), backlog)); }

int ConnectSocket(SocketHandle socket, Ipv4Endpoint remote) {
    sockaddr_in sa = ToSockaddr(remote);
    return Result(::connect(Sock(socket), reinterpret_cast<sockaddr*>(&sa), sizeof(sa)));
}

int StartConnect(SocketHandle socket, Ipv4Endpoint remote) {
    SOCKET s = Sock(socket);
    if (!SetBlocking(s, false)) return WSAGetLastError();
    sockaddr_in sa = ToSockaddr(remote);
    if (::connect(s, reinterpret_cast<sockaddr*>(&sa), sizeof(sa)) == 0) {
        return SetBlocking(s, true) ? 0 : WSAGetLastError();
    }
    int error = WSAGetLastError();
    return error == WSAEWOULDBLOCK ? kSocketErrorWouldBlock : error;
}

// Windows reports a connect that succeeded as writable and one that failed in the
// exception set.
int AwaitConnects(const SocketHandle* sockets, int* outcomes, std::size_t count, int timeoutMs) {
    if (count == 0) {  // select refuses empty sets
        ::Sleep(static_cast<DWORD>(timeoutMs));
        return 0;
    }
    fd_set writable, failed;
    FD_ZERO(&writable);
    FD_ZERO(&failed);
    for (std::size_t i = 0; i < count; ++i) {
        outcomes[i] = kSocketErrorWouldBlock;
        FD_SET(Sock(sockets[i]), &writable);
        FD_SET(Sock(sockets[i]), &failed);
    }
    timeval limit = TimevalOf(timeoutMs);
    if (::select(0, nullptr, &writable, &failed, &limit) == SOCKET_ERROR) return -1;
    int settled = 0;
    for (std::size_t i = 0; i < count; ++i) {
        SOCKET s = Sock(sockets[i]);
        if (InSet(failed, s)) {
            outcomes[i] = FailedConnect(s);
        } else if (InSet(writable, s)) {
            outcomes[i] = SetBlocking(s, true) ? 0 : WSAGetLastError();
        } else {
            continue;
        }
        ++settled;
    }
    return settled;
}

int ShutdownSocket(SocketHandle socket) { return Result(::shutdown(Sock(socket), SD_BOTH)); }
int CloseSocket(SocketHandle socket) { return Result(::closesocket(Sock(socket))); }

SocketHandle AcceptSocket(SocketHandle listener, Ipv4Endpoint* peer, int* error) {
    sockaddr_in sa{};
    int len = sizeof(sa);
    SOCKET s = ::accept(Sock(listener), reinterpret_cast<sockaddr*>(&sa), &len);
    if (s == INVALID_SOCKET) {
        *error = WSAGetLastError();
        return 0;
    }
    *peer = FromSockaddr(sa);
    return static_cast<SocketHandle>(s);
}

int ReceiveSocket(SocketHandle socket, void* buffer, std::size_t size, int* error) {
    return Count(::recv(Sock(socket), static_cast<char*>(buffer), static_cast<int>(size), 0), error);
}

int SendSocket(SocketHandle socket, const void* data, std::size_t size, int* error) {
    return Count(::send(Sock(socket), static_cast<const char*>(data), static_cast<int>(size), 0),
                 error);
}

int SendWhole(SocketHandle socket, const void* data, std::size_t size, int timeoutMs, int* error) {
    const Deadline deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    const char* bytes = static_cast<const char*>(data);
    SOCKET s = Sock(socket);
    // A blocking send that times out leaves the socket in no known state, and says
    // nothing of how much went: sends that do not wait, with a wait of our own between
    // them, know both, and the time-out holds for the whole message.
    if (!SetBlocking(s, false)) {
        *error = WSAGetLastError();
        return 0;
    }
    std::size_t sent = 0;
    while (sent < size) {
        int n = ::send(s, bytes + sent, static_cast<int>(size - sent), 0);
        if (n != SOCKET_ERROR) {
            sent += static_cast<std::size_t>(n);
            continue;
        }
        int code = WSAGetLastError();
        if (code != WSAEWOULDBLOCK && code != WSAEINTR) {
            *error = code;
            break;
        }
        const int wait = timeoutMs < 0 ? -1 : MillisecondsUntil(deadline);
        if (wait == 0) {
            *error = WSAETIMEDOUT;
            break;
        }
        timeval limit = TimevalOf(wait);
        fd_set writable, failed;
        FD_ZERO(&writable);
        FD_ZERO(&failed);
        FD_SET(s, &writable);
        FD_SET(s, &failed);
        ::select(0, nullptr, &writable, &failed, timeoutMs < 0 ? nullptr : &limit);  // the next send tells
    }
    SetBlocking(s, true);
    return static_cast<int>(sent);
}

int ReceiveFromSocket(SocketHandle socket, void* buffer, std::size_t size, Ipv4Endpoint* from,
                      int* error) {
    sockaddr_in sa{};
    int len = sizeof(sa);
    int n = Count(::recvfrom(Sock(socket), static_cast<char*>(buffer), static_cast<int>(size), 0,
                             reinterpret_cast<sockaddr*>(&sa), &len),
                  error);
    // A datagram longer than the buffer did arrive: its sender is known as well.
    if (n >= 0 || *error == WSAEMSGSIZE) *from = FromSockaddr(sa);
    return n;
}

int SendToSocket(SocketHandle socket, const void* data, std::size_t size, Ipv4Endpoint to,
                 int* error) {
    sockaddr_in sa = ToSockaddr(to);
    return Count(::sendto(Sock(socket), static_cast<const char*>(data), static_cast<int>(size), 0,
                          reinterpret_cast<sockaddr*>(&sa), sizeof(sa)),
                 error);
}

int SetReceiveTimeout(SocketHandle socket, int timeoutMs) {
    DWORD ms = static_cast<DWORD>(timeoutMs);
    return Result(::setsockopt(Sock(socket), SOL_SOCKET, SO_RCVTIMEO,
                               reinterpret_cast<const char*>(&ms), sizeof(ms)));
}

int SetSendTimeout(SocketHandle socket, int timeoutMs) {
    DWORD ms = static_cast<DWORD>(timeoutMs);
    return Result(::setsockopt(Sock(socket), SOL_SOCKET, SO_SNDTIMEO,
                               reinterpret_cast<const char*>(&ms), sizeof(ms)));
}

int SetSendBuffer(SocketHandle socket, int bytes) {
    return Result(::setsockopt(Sock(socket), SOL_SOCKET, SO_SNDBUF, reinterpret_cast<const char*>(&bytes),
                               sizeof(bytes)));
}

int SetSocketBuffers(SocketHandle socket, int bytes) {
    const char* value = reinterpret_cast<const char*>(&bytes);
    if (::setsockopt(Sock(socket), SOL_SOCKET, SO_SNDBUF, value, sizeof(bytes)) != 0) {
        return WSAGetLastError();
    }
    return Result(::setsockopt(Sock(socket), SOL_SOCKET, SO_RCVBUF, value, sizeof(bytes)));
}

namespace {

// Waits up to timeoutMs until socket is in the set select fills (readable or writable).
// An interrupted wait (a cancelled blocking call) does not end it: the caller's deadline
// stands, as on every target.
int WaitFor(SocketHandle socket, bool writable, int timeoutMs) {
    const Deadline deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    int wait = timeoutMs;
    for (;;) {
        fd_set set;
        FD_ZERO(&set);
        FD_SET(Sock(socket), &set);
        timeval limit = TimevalOf(wait);
        int rc = ::select(0, writable ? nullptr : &set, writable ? &set : nullptr, nullptr,
                          timeoutMs < 0 ? nullptr : &limit);
        if (rc != SOCKET_ERROR) return rc > 0 ? 1 : 0;
        if (WSAGetLastError() != WSAEINTR) return -1;
        if (timeoutMs >= 0) wait = MillisecondsUntil(deadline);  // below 0: no time limit
    }
}

}  // namespace

int WaitForReadable(SocketHandle socket, int timeoutMs) { return WaitFor(socket, false, timeoutMs); }

int WaitForWritable(SocketHandle socket, int timeoutMs) { return WaitFor(socket, true, timeoutMs); }

int SetNonBlocking(SocketHandle socket, bool nonBlocking) {
    return SetBlocking(Sock(socket), !nonBlocking) ? 0 : WSAGetLastError();
}

int SetNoDelay(SocketHandle socket) {
    BOOL on = TRUE;
    return Result(::setsockopt(Sock(socket), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on),
                               sizeof(on)));
}

int EnableBroadcast(SocketHandle socket) {
    BOOL on = TRUE;
    return Result(::setsockopt(Sock(socket), SOL_SOCKET, SO_BROADCAST,
                               reinterpret_cast<const char*>(&on), sizeof(on)));
}

int LocalEndpoint(SocketHandle socket, Ipv4Endpoint* local) {
    sockaddr_in sa{};
    int len = sizeof(sa);
    if (::getsockname(Sock(socket), reinterpret_cast<sockaddr*>(&sa), &len) != 0) {
        return WSAGetLastError();
    }
    *local = FromSockaddr(sa);
    return 0;
}
