#pragma once

// A socket with one owner, closed when its owner lets it go: moved, never copied, so
// that no path can forget it or close it twice. A socket handed on to shared holders
// (a connection's record, closed under the session lock) is released to them.

#include "platform/socket.h"

class OwnedSocket {
public:
    OwnedSocket() = default;
    explicit OwnedSocket(SocketHandle socket) : socket_(socket) {}
    OwnedSocket(OwnedSocket&& other) noexcept : socket_(other.Release()) {}
    OwnedSocket& operator=(OwnedSocket&& other) noexcept {
        if (this != &other) Reset(other.Release());
        return *this;
    }
    OwnedSocket(const OwnedSocket&) = delete;
    OwnedSocket& operator=(const OwnedSocket&) = delete;
    ~OwnedSocket() { Reset(); }

    SocketHandle Get() const { return socket_; }
    explicit operator bool() const { return socket_ != 0; }

    // Gives the socket up, open, to whoever closes it next; 0 when none was held.
    SocketHandle Release() {
        SocketHandle socket = socket_;
        socket_ = 0;
        return socket;
    }

    // Closes the socket held (if any) and holds socket instead.
    void Reset(SocketHandle socket = 0) {
        if (socket_ != 0) CloseSocket(socket_);
        socket_ = socket;
    }

private:
    SocketHandle socket_ = 0;
};
