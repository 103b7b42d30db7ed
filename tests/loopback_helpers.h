#pragma once

// Loopback addresses for tests that talk to a server over real sockets.

#include <cstdint>

#include "platform/socket.h"

inline constexpr std::uint32_t kLoopback = 0x7F000001;  // 127.0.0.1
inline constexpr std::uint32_t kSecondLoopback = 0x7F000002;  // 127.0.0.2

// Whether a datagram sent from a socket bound to 127.0.0.2 arrives from that address
// here (Wine sends it from 127.0.0.1), so that a second sender address can be told
// apart from the first.
inline bool SecondAddressSendsItsOwnDatagrams() {
    SocketHandle receiver = OpenUdpSocket();
    SocketHandle sender = OpenUdpSocket();
    Ipv4Endpoint at{};
    BindSocket(receiver, {kLoopback, 0});
    LocalEndpoint(receiver, &at);
    SetReceiveTimeout(receiver, 1000);
    bool kept = false;
    if (BindSocket(sender, {kSecondLoopback, 0}) == 0) {
        int error = 0;
        SendToSocket(sender, "x", 1, at, &error);
        char byte;
        Ipv4Endpoint from{};
        kept = ReceiveFromSocket(receiver, &byte, 1, &from, &error) == 1 && from.address == kSecondLoopback;
    }
    CloseSocket(sender);
    CloseSocket(receiver);
    return kept;
}

// A TCP socket listening on a free loopback port, which goes to *bound; 0 when any step
// failed (the socket is then closed).
inline SocketHandle ListenOnLoopback(int backlog, Ipv4Endpoint* bound) {
    SocketHandle listener = OpenTcpSocket();
    if (listener == 0) return 0;
    if (BindSocket(listener, {kLoopback, 0}) != 0 || ListenSocket(listener, backlog) != 0 ||
        LocalEndpoint(listener, bound) != 0) {
        CloseSocket(listener);
        return 0;
    }
    return listener;
}

// The next connection to listener within waitMs, with receives that give up after
// receiveTimeoutMs; 0 when none came.
inline SocketHandle AcceptWithin(SocketHandle listener, int waitMs, int receiveTimeoutMs) {
    if (WaitForReadable(listener, waitMs) != 1) return 0;
    Ipv4Endpoint peer{};
    int error = 0;
    SocketHandle link = AcceptSocket(listener, &peer, &error);
    if (link != 0) SetReceiveTimeout(link, receiveTimeoutMs);
    return link;
}

// A TCP port on loopback that nothing listens on right now.
inline std::uint16_t FreePort() {
    SocketHandle probe = OpenTcpSocket();
    BindSocket(probe, {kLoopback, 0});
    Ipv4Endpoint bound{};
    LocalEndpoint(probe, &bound);
    CloseSocket(probe);
    return bound.port;
}

// A loopback listener whose queue is full, so that connects to it go unanswered as to a
// host that does not answer. Its connections fill the queue until one connect is seen
// still waiting; ready() is false when that could not be shown.
class UnansweredListener {
public:
    UnansweredListener() {
        listener_ = ListenOnLoopback(0, &bound_);
        for (int k = 0; listener_ != 0 && k < 16 && !ready_; ++k) {
            SocketHandle probe = OpenTcpSocket();
            int outcome = StartConnect(probe, {kLoopback, bound_.port});
            if (outcome == kSocketErrorWouldBlock) AwaitConnects(&probe, &outcome, 1, 300);
            ready_ = outcome == kSocketErrorWouldBlock;
            if (outcome == 0) {
                fillers_[fillerCount_++] = probe;
            } else {
                CloseSocket(probe);
                if (!ready_) break;
            }
        }
    }
    ~UnansweredListener() {
        for (int k = 0; k < fillerCount_; ++k) CloseSocket(fillers_[k]);
        if (listener_ != 0) CloseSocket(listener_);
    }
    UnansweredListener(const UnansweredListener&) = delete;
    UnansweredListener& operator=(const UnansweredListener&) = delete;

    bool ready() const { return ready_; }
    std::uint16_t port() const { return bound_.port; }

private:
    SocketHandle listener_ = 0;
    Ipv4Endpoint bound_{};
    SocketHandle fillers_[16] = {};
    int fillerCount_ = 0;
    bool ready_ = false;
};

// The three peers a connect can meet on loopback: a listener that takes it, a port that
// nothing listens on, and a listener whose queue is full, which leaves it unanswered.
// ready() is false when one of them could not be set up.
class ConnectTargets {
public:
    ConnectTargets() : listener_(ListenOnLoopback(4, &bound_)), refusing_(FreePort()) {}
    ~ConnectTargets() {
        if (listener_ != 0) CloseSocket(listener_);
    }
    ConnectTargets(const ConnectTargets&) = delete;
    ConnectTargets& operator=(const ConnectTargets&) = delete;

    bool ready() const { return listener_ != 0 && unanswered_.ready(); }
    SocketHandle listener() const { return listener_; }
    std::uint16_t listening() const { return bound_.port; }
    std::uint16_t refusing() const { return refusing_; }
    std::uint16_t unanswered() const { return unanswered_.port(); }

private:
    // In this order: the free port is found once both listeners hold theirs.
    Ipv4Endpoint bound_{};
    SocketHandle listener_;
    UnansweredListener unanswered_;
    std::uint16_t refusing_;
};
