#pragma once

// Loopback addresses for tests that talk to a server over real sockets.

#include <cstdint>

#include "platform/socket.h"

inline constexpr std::uint32_t kLoopback = 0x7F000001;  // 127.0.0.1

// A TCP port on loopback that nothing listens on right now.
inline std::uint16_t FreePort() {
    SocketHandle probe = OpenTcpSocket();
    BindSocket(probe, {kLoopback, 0});
    Ipv4Endpoint bound{};
    LocalEndpoint(probe, &bound);
    CloseSocket(probe);
    return bound.port;
}
