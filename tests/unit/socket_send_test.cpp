// Messages sent whole or not at all followed: SendWhole over a loopback pair with small
// buffers, to a peer that reads everything, one that reads too slowly, one that reads
// nothing, and from a sender shut down while it waits.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "loopback_helpers.h"
#include "platform/socket.h"

namespace {

using namespace std::chrono_literals;

enum class Peer { kReadsAll, kReadsSlowly, kReadsNothing, kShutsTheSenderDown };

// A connected loopback pair whose buffers are limited to bufferBytes on both sides.
bool ConnectedPair(int bufferBytes, SocketHandle* sender, SocketHandle* receiver) {
    Ipv4Endpoint address{};
    SocketHandle listener = OpenTcpSocket();
    if (listener == 0) return false;
    SetSocketBuffers(listener, bufferBytes);  // the accepted side takes them over
    bool listening = BindSocket(listener, {kLoopback, 0}) == 0 && ListenSocket(listener, 1) == 0 &&
                     LocalEndpoint(listener, &address) == 0;
    *sender = OpenTcpSocket();
    SetSocketBuffers(*sender, bufferBytes);
    if (listening && ConnectSocket(*sender, address) == 0) {
        *receiver = AcceptWithin(listener, 5000, 5000);
    }
    CloseSocket(listener);
    return *receiver != 0;
}

// What peer does on receiver until stop is set (one that reads everything: until the
// end); returns what it received.
std::string RunPeer(Peer peer, SocketHandle sender, SocketHandle receiver, std::size_t size,
                    const std::atomic<bool>& stop) {
    std::string received;
    char buffer[4096];
    while ((peer == Peer::kReadsAll || !stop.load()) && received.size() < size) {
        if (peer == Peer::kReadsNothing) {
            std::this_thread::sleep_for(10ms);
            continue;
        }
        if (peer == Peer::kShutsTheSenderDown) {
            std::this_thread::sleep_for(200ms);  // the sender is waiting by then, or fails at once
            ShutdownSocket(sender);
            return received;
        }
        int error = 0;
        int n = ReceiveSocket(receiver, buffer, sizeof(buffer), &error);
        if (n <= 0) break;
        received.append(buffer, static_cast<std::size_t>(n));
        if (peer == Peer::kReadsSlowly) std::this_thread::sleep_for(20ms);  // about 200 KB a second
    }
    return received;
}

TEST(RealTimeSendWhole, SendsAllOrSaysHowMuchWentWithinOneTimeOutInAll) {
    ASSERT_EQ(StartSockets(), 0);
    struct Case {
        const char* name;
        Peer peer;
        int timeoutMs;
        bool whole;
        bool timedOut;  // when not whole: the time ran out (else the send failed)
    };
    const Case cases[] = {
        {"a peer that reads everything", Peer::kReadsAll, 20000, true, false},
        // Each wait for room is short, yet the whole would take seconds: the time-out
        // counts for the message, not for each send.
        {"a peer slower than the time-out in all", Peer::kReadsSlowly, 300, false, true},
        {"a peer that reads nothing", Peer::kReadsNothing, 300, false, true},
        // The wait ends with the shut-down, long before its time-out.
        {"the sender shut down while it waits", Peer::kShutsTheSenderDown, 60000, false, false},
    };
    std::string message(1 << 20, '\0');
    for (std::size_t i = 0; i < message.size(); ++i) message[i] = static_cast<char>(i % 251);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SocketHandle sender = 0;
        SocketHandle receiver = 0;
        ASSERT_TRUE(ConnectedPair(8192, &sender, &receiver));
        std::atomic<bool> stop{false};
        std::string received;
        std::thread peer([&] { received = RunPeer(c.peer, sender, receiver, message.size(), stop); });
        int error = 0;
        int sent = SendWhole(sender, message.data(), message.size(), c.timeoutMs, &error);
        stop.store(true);
        ShutdownSocket(sender);  // a peer still receiving sees the end
        peer.join();
        if (c.whole) {
            EXPECT_EQ(sent, static_cast<int>(message.size()));
            EXPECT_TRUE(received == message) << received.size() << " bytes, not the message";
        } else {
            EXPECT_GE(sent, 0);
            EXPECT_LT(sent, static_cast<int>(message.size()));
            EXPECT_EQ(error == kSocketErrorTimedOut, c.timedOut) << "error " << error;
            EXPECT_LE(received.size(), static_cast<std::size_t>(sent));
            EXPECT_EQ(received, message.substr(0, received.size()));
        }
        CloseSocket(sender);
        CloseSocket(receiver);
    }
}

}  // namespace
