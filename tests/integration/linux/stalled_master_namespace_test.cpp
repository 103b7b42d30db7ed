// The real executable, with its production send time-out, and a master that sends many
// requests at once and never takes a reply. It runs in a network namespace the test
// creates, whose TCP buffers are small, so that the server's replies meet a full link
// part-way as on a slow one.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "polling.h"
#include "private_network.h"
#include "server_under_test.h"
#include "sysinfo/register_map.h"

namespace {

using namespace std::chrono_literals;

// The server's send buffers larger than the master's receive buffer: a reply then
// finds room for its start only.
constexpr const char* kSmallBuffers =
    "ip link set lo up && "
    "echo '4096 32768 32768' > /proc/sys/net/ipv4/tcp_wmem && "
    "echo '4096 8192 8192' > /proc/sys/net/ipv4/tcp_rmem";

// The sessions open, as holding register 27 publishes them, read on observer.
int SessionsOpen(SocketHandle observer, std::uint16_t transaction) {
    std::string reply = Exchange(observer, Frame(transaction, 3, static_cast<std::uint16_t>(reg::kSessionsOpen), 1), 11);
    if (reply.size() != 11) return -1;
    return static_cast<std::uint8_t>(reply[9]) << 8 | static_cast<std::uint8_t>(reply[10]);
}

TEST(StalledMasterProcess, MasterThatTakesNoReplyGetsOnlyWholeOnesAndLosesItsSession) {
    std::string skipped = InPrivateNetwork(kSmallBuffers, [] {
        ASSERT_EQ(StartSockets(), 0);
        std::uint16_t port = FreePort();
        std::string settings = "[SYSTEM]\nPort=" + std::to_string(port) + "\n";
        ServerUnderTest server(settings.c_str());
        ASSERT_TRUE(server.Start({"-S"}, port)) << server.Output();
        SocketHandle observer = ConnectTo(port);
        ASSERT_NE(observer, 0u);
        std::uint16_t transaction = 0;
        for (const ReplyKind& kind : ReadAndRefusedReplies()) {
            SCOPED_TRACE(kind.what);
            SocketHandle master = OpenTcpSocket();
            ASSERT_EQ(SetSocketBuffers(master, 4096), 0);
            ASSERT_EQ(ConnectSocket(master, {kLoopback, port}), 0);
            ASSERT_TRUE(Within(5000ms, [&] { return SessionsOpen(observer, ++transaction) == 2; }));
            const std::string requests = PipelinedRequests(kind);
            std::thread sender([&] { SendAll(master, requests); });
            // The session ends about 10 s after its buffers are full; the observer's
            // own stays.
            EXPECT_TRUE(Within(60000ms, [&] { return SessionsOpen(observer, ++transaction) == 1; }, 500ms))
                << "a master that takes none of its replies keeps its session";

            const StalledRead read = ReadAfterStall(master, sender, kind.shape, kind.size, kind.many);
            EXPECT_EQ(read.found.fault, "") << read.found.whole << " whole replies before";
            EXPECT_GT(read.found.whole, 0);
            EXPECT_LT(read.found.whole, kind.many);
            EXPECT_TRUE(read.ended) << "the connection is still open after " << read.bytes << " bytes";
        }
        CloseSocket(observer);
        EXPECT_TRUE(server.StillRunning());
    });
    if (!skipped.empty()) GTEST_SKIP() << skipped;
}

}  // namespace
