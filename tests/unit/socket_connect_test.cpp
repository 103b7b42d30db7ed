// Connects that do not wait for the peer, on loopback: one that is accepted, one that is
// refused and one that goes unanswered, awaited together.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "loopback_helpers.h"
#include "platform/socket.h"
#include "socket_exchange.h"

namespace {

TEST(RealTimeStartConnect, ConnectsSettleSideBySideAndAnUnansweredOneGoesOn) {
    ASSERT_EQ(StartSockets(), 0);
    ConnectTargets targets;
    ASSERT_TRUE(targets.ready()) << "no listener, or no connect could be left unanswered, on loopback";

    struct Case {
        const char* name;
        std::uint16_t port;
        bool connects;  // false: refused
        bool settles;   // false: still going when the wait ends
    };
    const Case cases[] = {
        {"listener", targets.listening(), true, true},
        {"nothing listens", targets.refusing(), false, true},
        {"queue full", targets.unanswered(), false, false},
    };
    constexpr std::size_t kCases = sizeof(cases) / sizeof(cases[0]);
    SocketHandle sockets[kCases];
    int outcomes[kCases];
    std::size_t waiting = 0;
    SocketHandle waitingSockets[kCases];
    std::size_t waitingCase[kCases];
    for (std::size_t i = 0; i < kCases; ++i) {
        sockets[i] = OpenTcpSocket();
        ASSERT_NE(sockets[i], 0u);
        outcomes[i] = StartConnect(sockets[i], {kLoopback, cases[i].port});
        if (outcomes[i] == kSocketErrorWouldBlock) {
            waitingSockets[waiting] = sockets[i];
            waitingCase[waiting++] = i;
        }
    }
    // Waits until nothing settles any more within 500 ms.
    while (waiting > 0) {
        int settled[kCases];
        int count = AwaitConnects(waitingSockets, settled, waiting, 500);
        ASSERT_GE(count, 0);
        if (count == 0) break;
        std::size_t kept = 0;
        for (std::size_t k = 0; k < waiting; ++k) {
            outcomes[waitingCase[k]] = settled[k];
            if (settled[k] != kSocketErrorWouldBlock) continue;
            waitingSockets[kept] = waitingSockets[k];
            waitingCase[kept++] = waitingCase[k];
        }
        waiting = kept;
    }
    for (std::size_t i = 0; i < kCases; ++i) {
        SCOPED_TRACE(cases[i].name);
        if (!cases[i].settles) {
            EXPECT_EQ(outcomes[i], kSocketErrorWouldBlock);
        } else if (cases[i].connects) {
            EXPECT_EQ(outcomes[i], 0);
        } else {
            EXPECT_EQ(outcomes[i], kSocketErrorRefused) << "connection refused";
        }
    }

    // The connected socket waits in its calls again, as the sessions expect: its receive
    // waits for bytes that are sent only later.
    SocketHandle accepted = AcceptWithin(targets.listener(), 5000, 5000);
    ASSERT_NE(accepted, 0u);
    SetReceiveTimeout(sockets[0], 5000);
    std::thread later([accepted] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        SendAll(accepted, std::string("ping"));
    });
    char buffer[8];
    int error = 0;
    EXPECT_EQ(ReceiveSocket(sockets[0], buffer, sizeof(buffer), &error), 4) << error;
    later.join();
    CloseSocket(accepted);
    for (SocketHandle s : sockets) CloseSocket(s);
}

}  // namespace
