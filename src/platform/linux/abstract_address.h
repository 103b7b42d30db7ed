#pragma once

// An address in Linux's abstract Unix socket namespace: sun_path starts with a zero
// byte and the name follows without a terminating zero. Such a name has no file system
// entry, so nothing stale is left behind, and the kernel frees it when the socket closes.

#include <sys/socket.h>
#include <sys/un.h>

#include <cstddef>
#include <cstring>

struct AbstractAddress {
    sockaddr_un address;
    socklen_t length;  // up to the name's last character: the name is not zero-terminated

    const sockaddr* get() const { return reinterpret_cast<const sockaddr*>(&address); }
};

// "@name" for a name given as a character array (its final zero is not part of it).
template <std::size_t N>
AbstractAddress AbstractSocketAddress(const char (&name)[N]) {
    static_assert(N <= sizeof(sockaddr_un::sun_path), "the name and its leading zero must fit");
    AbstractAddress out{};
    out.address.sun_family = AF_UNIX;
    std::memcpy(out.address.sun_path + 1, name, N - 1);
    out.length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + N);
    return out;
}
