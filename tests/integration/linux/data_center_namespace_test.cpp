// The real executable with a data-center host that never answers before a healthy one.
// The host that never answers lives in a network namespace that the test creates: its
// address is routed into a link whose other end is down, with a fixed neighbour entry,
// so that connects to it wait and no packet ever leaves the machine.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "polling.h"
#include "private_network.h"
#include "server_under_test.h"

namespace {

using namespace std::chrono_literals;

constexpr const char* kSilentHost = "198.51.100.7";
// The same address and port 504 as /proc/net/tcp writes them.
constexpr const char* kSilentHostInTable = "076433C6:01F8";

constexpr const char* kPrepareNetwork =
    "ip link set lo up && "
    "ip link add tesk_dc0 type veth peer name tesk_dc1 && "
    "ip addr add 198.51.100.1/24 dev tesk_dc0 && ip link set tesk_dc0 up && "
    "ip neigh replace 198.51.100.7 lladdr 02:00:00:00:00:07 dev tesk_dc0 nud permanent";

// Whether this thread's network has a connect to the silent host waiting for its answer.
bool SilentHostAttemptWaiting() {
    std::ifstream table("/proc/thread-self/net/tcp");
    std::string line;
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state;
        fields >> slot >> local >> remote >> state;
        if (remote == kSilentHostInTable && state == "02") return true;  // SYN_SENT
    }
    return false;
}

TEST(DataCenterProcess, HostThatNeverAnswersDelaysNoOtherHost) {
    std::string skipped = InPrivateNetwork(kPrepareNetwork, [] {
        ASSERT_EQ(StartSockets(), 0);
        Ipv4Endpoint centerAddress{};
        SocketHandle center = ListenOnLoopback(4, &centerAddress);
        ASSERT_NE(center, 0u);
        std::uint16_t port = FreePort();
        std::string settings = "[SYSTEM]\nPort=" + std::to_string(port) + "\n[DataCenter]\nIP=" +
                               kSilentHost + ";127.0.0.1\nPORT=504;" + std::to_string(centerAddress.port) +
                               "\nSend_Freq=5\n";
        ServerUnderTest server(settings.c_str());
        ASSERT_TRUE(server.Start({"-S"}, port)) << server.Output();

        // The first attempts to both hosts come about 9 s after the start; the healthy
        // host is connected at once, while the silent host's connect still waits.
        SocketHandle link = AcceptWithin(center, 20000, 5000);
        ASSERT_NE(link, 0u) << "the healthy host was not connected";
        EXPECT_TRUE(Within(3000ms, SilentHostAttemptWaiting)) << "the silent host was not tried";
        std::string announcement = ReceiveBytes(link, 70);
        EXPECT_EQ(announcement.substr(0, 8), std::string("\0\0\0\0\0\x40\x01\x7E", 8));
        EXPECT_EQ(Exchange(link, Frame(1, 6, 700, 0x2468), 12), Frame(1, 6, 700, 0x2468));

        // Closed, it is connected again after its send period, with the silent host's
        // attempts going on beside it.
        CloseSocket(link);
        SocketHandle again = AcceptWithin(center, 15000, 5000);
        ASSERT_NE(again, 0u) << "the healthy host was not connected again";
        EXPECT_EQ(ReceiveBytes(again, 70), announcement);
        CloseSocket(again);
        CloseSocket(center);
        EXPECT_TRUE(server.StillRunning());
    });
    if (!skipped.empty()) GTEST_SKIP() << skipped;
}

}  // namespace
