// The real executable under a discovery flood with a forged source. The service runs in a
// network namespace of the test's own; a second namespace, joined to it by a veth pair,
// plays a host at 192.0.2.2 that the access list refuses and that also takes 192.0.2.7,
// an address the list allows, to send from, as a forger would. No packet leaves the two
// namespaces.
#include <gtest/gtest.h>

#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <future>
#include <string>
#include <thread>

#include "polling.h"
#include "server_under_test.h"

namespace {

using namespace std::chrono_literals;

constexpr std::uint32_t kServiceAddress = 0xC0000201u;  // 192.0.2.1
constexpr std::uint32_t kForgedAddress = 0xC0000207u;   // 192.0.2.7, on the list
constexpr const char* kForgerLink =
    "ip link set lo up && ip addr add 192.0.2.2/24 dev tesk_fl1 && ip addr add 192.0.2.7/32 dev tesk_fl1 && "
    "ip link set tesk_fl1 up";

// Runs command, quiet; true when it succeeded.
bool Shell(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

// Runs service on a thread in a namespace of its own and forger on another beside it,
// the two joined by a link; each starts once the link is up. Returns why that could not
// be done, or "".
std::string InTwoNamespaces(const std::function<void()>& service, const std::function<void()>& forger) {
    std::promise<pid_t> forgerThread;
    std::promise<bool> linked;
    std::promise<bool> forgerReady;
    std::string why;
    std::thread([&] {
        if (unshare(CLONE_NEWNET) != 0) {
            why = std::string("no network namespace of its own (unshare: ") + std::strerror(errno) + ")";
            return;
        }
        std::thread other([&] {
            bool ok = unshare(CLONE_NEWNET) == 0;
            forgerThread.set_value(ok ? static_cast<pid_t>(syscall(SYS_gettid)) : 0);
            if (!ok || !linked.get_future().get()) return;
            bool ready = Shell(kForgerLink);
            forgerReady.set_value(ready);
            if (ready) forger();
        });
        pid_t peer = forgerThread.get_future().get();
        bool made = peer != 0 && Shell("ip link set lo up && ip link add tesk_fl0 type veth peer name tesk_fl1 netns " +
                                       std::to_string(peer) +
                                       " && ip addr add 192.0.2.1/24 dev tesk_fl0 && ip link set tesk_fl0 up");
        linked.set_value(made);
        if (!made) {
            why = "the namespaces could not be linked";
        } else if (!forgerReady.get_future().get()) {
            why = "the second namespace could not take its addresses";
        } else {
            service();
        }
        other.join();
    }).join();
    return why;
}

std::string IdentifyRequest(std::uint16_t transaction) {
    std::string request = Frame(transaction, 127, 0, 0);
    request[5] = 2;
    return request.substr(0, 8);  // the cheapest identify request there is
}

// One holding register (function 3) or coil (function 1) read over master.
int ReadOne(SocketHandle master, std::uint8_t function, std::uint16_t address) {
    std::string reply = Exchange(master, Frame(9, function, address, 1), function == 1 ? 10 : 11);
    if (reply.size() < 10) return -1;
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(reply[i]); };
    return function == 1 ? byte(9) & 1 : (byte(9) << 8 | byte(10));
}

// The value of a sample line of the metrics page at port, or -1 when it is not there.
long Metric(std::uint16_t port, const std::string& name) {
    SocketHandle scraper = ConnectTo(port);
    if (scraper == 0) return -1;
    SendAll(scraper, std::string("GET /metrics HTTP/1.0\r\n\r\n"));
    std::string page;
    for (std::string part; !(part = ReceiveBytes(scraper, 4096)).empty();) page += part;
    CloseSocket(scraper);
    std::size_t at = page.find("\n" + name + " ");
    return at == std::string::npos ? -1 : std::atol(page.c_str() + at + name.size() + 2);
}

TEST(DiscoveryProcess, ForgedFloodWritesNothingAndStarvesNoOtherSender) {
    std::atomic<std::uint16_t> port{0};
    std::promise<void> serviceReady;
    std::shared_future<void> ready = serviceReady.get_future().share();
    std::atomic<bool> stopFlood{false};
    std::atomic<int> flooded{0};
    const int kFloodLimit = 2000;  // 10 s at 200 a second: only a guard

    auto forger = [&] {
        ready.wait();
        if (port.load() == 0) return;
        SocketHandle s = OpenUdpSocket();
        ASSERT_EQ(BindSocket(s, {kForgedAddress, 0}), 0);
        const std::string request = IdentifyRequest(0x0F0F);
        while (!stopFlood.load() && flooded.load() < kFloodLimit) {
            int error = 0;
            SendToSocket(s, request.data(), request.size(), {kServiceAddress, port.load()}, &error);
            flooded.fetch_add(1);
            std::this_thread::sleep_for(5ms);
        }
        CloseSocket(s);
    };

    auto service = [&] {
        ASSERT_EQ(StartSockets(), 0);
        const std::uint16_t modbusPort = FreePort();
        std::uint16_t metricsPort = FreePort();
        while (metricsPort == modbusPort) metricsPort = FreePort();
        const std::string settings = "[SYSTEM]\nPort=" + std::to_string(modbusPort) +
                                     "\n[ACCESS]\nAllow=127.0.0.1;192.0.2.7\n[METRICS]\nPort=" +
                                     std::to_string(metricsPort) + "\n";
        // However this ends, the forger is let go (and stops) before the service does.
        bool told = false;
        auto tell = [&] {
            if (!told) serviceReady.set_value();
            told = true;
        };
        struct LetGo {
            std::function<void()> go;
            ~LetGo() { go(); }
        };
        ServerUnderTest server(settings.c_str());
        LetGo letGo{[&] {
            stopFlood.store(true);
            tell();
        }};
        bool started = server.Start({"-S"}, modbusPort);
        if (started) port.store(modbusPort);
        ASSERT_TRUE(started) << server.Output();

        SocketHandle master = ConnectTo(modbusPort);
        ASSERT_NE(master, 0u);
        ASSERT_EQ(Exchange(master, Frame(1, 6, 300, 4242), 12), Frame(1, 6, 300, 4242));
        ASSERT_EQ(Exchange(master, Frame(2, 5, 7, 0xFF00), 12), Frame(2, 5, 7, 0xFF00));
        int heartbeat = 0;
        ASSERT_TRUE(Within(5000ms, [&] { return (heartbeat = ReadOne(master, 3, 1)) >= 5; }));

        tell();
        ASSERT_TRUE(Within(10000ms, [&] { return flooded.load() >= 200; })) << "the flood did not start";
        SocketHandle quiet = OpenUdpSocket();
        ASSERT_EQ(BindSocket(quiet, {kLoopback, 0}), 0);
        SetReceiveTimeout(quiet, 3000);
        for (std::uint16_t ask = 1; ask <= 3; ++ask) {
            const std::string request = IdentifyRequest(ask);
            int error = 0;
            SendToSocket(quiet, request.data(), request.size(), {kLoopback, modbusPort}, &error);
            char reply[300];
            Ipv4Endpoint from{};
            int n = ReceiveFromSocket(quiet, reply, sizeof(reply), &from, &error);
            ASSERT_EQ(n, 176) << "quiet request " << ask << " unanswered during the flood";
            EXPECT_EQ(static_cast<unsigned char>(reply[1]), ask);
        }
        // Still during the flood: what the master wrote, and the heartbeat counting on.
        EXPECT_GT(ReadOne(master, 3, 1), heartbeat);
        EXPECT_EQ(ReadOne(master, 3, 300), 4242);
        EXPECT_EQ(ReadOne(master, 1, 7), 1);
        stopFlood.store(true);
        CloseSocket(quiet);
        CloseSocket(master);

        const long overBudget = Metric(metricsPort, "teskmod_discovery_requests_over_budget_total");
        EXPECT_GT(overBudget, 0);
        EXPECT_LE(overBudget, flooded.load());
        EXPECT_TRUE(server.StillRunning());
    };

    std::string skipped = InTwoNamespaces(service, forger);
    if (!skipped.empty()) GTEST_SKIP() << skipped;
}

}  // namespace
