#pragma once

// Ipv4Endpoint to and from the system's IPv4 socket address, for both socket layers:
// the address and port are in network byte order there and in host order here.

#include "platform/socket.h"
#include "system_sockets.h"  // the target's own, from its folder

inline sockaddr_in ToSockaddr(Ipv4Endpoint endpoint) {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(endpoint.port);
    sa.sin_addr.s_addr = htonl(endpoint.address);
    return sa;
}

inline Ipv4Endpoint FromSockaddr(const sockaddr_in& sa) {
    return Ipv4Endpoint{ntohl(sa.sin_addr.s_addr), ntohs(sa.sin_port)};
}
