// Waiting for a readable socket while signals arrive: the wait keeps its deadline.
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "loopback_helpers.h"
#include "platform/socket.h"

namespace {

using namespace std::chrono_literals;

void Ignore(int) {}

// A handler without SA_RESTART, so that the signal interrupts the wait, for as long as
// the value lives.
class InterruptingSignal {
public:
    InterruptingSignal() {
        struct sigaction action {};
        action.sa_handler = Ignore;
        sigemptyset(&action.sa_mask);
        sigaction(SIGUSR1, &action, &old_);
    }
    ~InterruptingSignal() { sigaction(SIGUSR1, &old_, nullptr); }

private:
    struct sigaction old_ {};
};

TEST(RealTimeSocketWait, SignalsDoNotCutTheWaitShort) {
    Ipv4Endpoint address{};
    SocketHandle listener = ListenOnLoopback(2, &address);
    ASSERT_NE(listener, 0u);
    SocketHandle client = OpenTcpSocket();
    ASSERT_EQ(ConnectSocket(client, address), 0);
    SocketHandle served = AcceptWithin(listener, 2000, 2000);
    ASSERT_NE(served, 0u);
    InterruptingSignal signal;

    struct Case {
        const char* what;
        bool dataAfterSignals;
        int expected;
    };
    const Case cases[] = {
        {"nothing comes: the whole wait, then timed out", false, 0},
        {"a byte comes after the signals: readable", true, 1},
    };
    constexpr int kWaitMs = 600;
    for (const Case& c : cases) {
        std::atomic<bool> waiting{false};
        int result = -2;
        std::chrono::steady_clock::duration waited{};
        std::thread waiter([&] {
            waiting.store(true);
            auto start = std::chrono::steady_clock::now();
            result = WaitForReadable(served, kWaitMs);
            waited = std::chrono::steady_clock::now() - start;
        });
        while (!waiting.load()) std::this_thread::yield();
        for (int i = 0; i < 5; ++i) {
            std::this_thread::sleep_for(20ms);
            pthread_kill(waiter.native_handle(), SIGUSR1);
        }
        int error = 0;
        if (c.dataAfterSignals) {
            EXPECT_EQ(SendSocket(client, "x", 1, &error), 1);
        }
        waiter.join();
        EXPECT_EQ(result, c.expected) << c.what;
        if (c.expected == 0) {
            EXPECT_GE(waited, std::chrono::milliseconds(kWaitMs)) << c.what;
        }
        char byte;
        if (c.dataAfterSignals) {
            EXPECT_EQ(ReceiveSocket(served, &byte, 1, &error), 1);
        }
    }
    CloseSocket(served);
    CloseSocket(client);
    CloseSocket(listener);
}

}  // namespace
