// A socket with one owner is closed exactly when its last owner lets it go: seen by
// whether its UDP port on loopback can be bound again.
#include "platform/owned_socket.h"

#include <gtest/gtest.h>

#include <utility>

#include "loopback_helpers.h"

namespace {

// A UDP socket bound to a port of the system's choice on loopback, and that port.
SocketHandle BoundUdpSocket(std::uint16_t* port) {
    SocketHandle socket = OpenUdpSocket();
    Ipv4Endpoint bound{};
    if (socket == 0 || BindSocket(socket, {kLoopback, 0}) != 0 || LocalEndpoint(socket, &bound) != 0) {
        ADD_FAILURE() << "no UDP socket on loopback";
    }
    *port = bound.port;
    return socket;
}

// True when nothing holds the port any more: a new socket binds it (and is closed again).
bool PortFree(std::uint16_t port) {
    OwnedSocket probe(OpenUdpSocket());
    return BindSocket(probe.Get(), {kLoopback, port}) == 0;
}

TEST(OwnedSocket, ClosesWhenItsLastOwnerLetsGo) {
    ASSERT_EQ(StartSockets(), 0);
    std::uint16_t port = 0;
    {
        OwnedSocket owner(BoundUdpSocket(&port));
        EXPECT_FALSE(PortFree(port)) << "held";
    }
    EXPECT_TRUE(PortFree(port)) << "closed with its owner";

    OwnedSocket kept;
    {
        OwnedSocket first(BoundUdpSocket(&port));
        OwnedSocket second(std::move(first));
        EXPECT_FALSE(first);
        kept = std::move(second);
        EXPECT_FALSE(second);
    }
    EXPECT_FALSE(PortFree(port)) << "a moved socket stays open with its new owner";
    std::uint16_t other = 0;
    kept.Reset(BoundUdpSocket(&other));
    EXPECT_TRUE(PortFree(port)) << "closed when its owner takes another";
    EXPECT_FALSE(PortFree(other));

    SocketHandle released = kept.Release();
    EXPECT_FALSE(kept);
    kept.Reset();
    EXPECT_FALSE(PortFree(other)) << "released: it is whoever took it who closes it";
    CloseSocket(released);
    EXPECT_TRUE(PortFree(other));
}

}  // namespace
