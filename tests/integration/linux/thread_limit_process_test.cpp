// The real executable under a limit on its threads. The parts that cannot start are
// said and the server runs on without them; the metrics endpoint at every limit either
// serves a scrape, or keeps its port closed and says why on standard error, and never
// listens without answering. The kernel applies the limit to users other than root
// only, so the service runs as user 65534 (nobody), with a lock folder of that user in
// a mount namespace of its own; acting as another user needs root.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "child_process.h"
#include "server_under_test.h"

namespace {

// The service as nobody with at most limit threads, in folder.
bool LaunchLimited(const std::string& folder, int limit, ChildProcess* child) {
    const std::string n = std::to_string(limit);
    const std::string script =
        "d=/run/user; [ -d $d ] || d=/run; mount -t tmpfs -o mode=0755 tmpfs $d && "
        "mkdir -p -m 0700 /run/user/65534 && chown 65534:65534 /run/user/65534 && "
        "exec setpriv --reuid=65534 --regid=65534 --clear-groups prlimit --nproc=" + n + ":" + n +
        " ./TESKModSvc -S";
    return LaunchChild("/usr/bin/unshare", {"--mount", "--propagation", "private", "/bin/sh", "-c", script},
                       folder, folder + "/output.txt", child);
}

// The status line of a scrape; empty when nothing came back.
std::string ScrapeStatus(std::uint16_t port) {
    SocketHandle scraper = ConnectTo(port, 3000);
    if (scraper == 0) return "(no connection)";
    SendAll(scraper, std::string("GET /metrics HTTP/1.0\r\n\r\n"));
    const std::string reply = ReceiveBytes(scraper, 1 << 20);
    CloseSocket(scraper);
    return reply.substr(0, reply.find("\r\n"));
}

enum class Outcome { kServed, kRefusedAndSaid, kEnded, kListensUnanswered, kUndecided };

// Waits until the endpoint of a service that started serves, or is said not to start.
Outcome Watch(ServerUnderTest& server, ChildProcess& child, std::uint16_t port) {
    const auto said = [&] { return server.Output().find("cannot start the metrics endpoint") != std::string::npos; };
    for (int i = 0; i < 400; ++i) {
        if (said()) return ConnectTo(port) == 0 ? Outcome::kRefusedAndSaid : Outcome::kListensUnanswered;
        if (SocketHandle probe = ConnectTo(port)) {
            CloseSocket(probe);
            if (ScrapeStatus(port) == "HTTP/1.1 200 OK") return Outcome::kServed;
            // A start that failed after the port opened says so at once.
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            return said() && ConnectTo(port) == 0 ? Outcome::kRefusedAndSaid : Outcome::kListensUnanswered;
        }
        int code = 0;
        if (WaitChild(child, 0, &code)) return Outcome::kEnded;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return Outcome::kUndecided;
}

TEST(MetricsThreadLimit, EndpointServesOrSaysItCannotStart) {
    if (geteuid() != 0) GTEST_SKIP() << "acting as another user needs root";
    ASSERT_EQ(StartSockets(), 0);
    int refused = 0;
    bool served = false;
    for (int limit = 1; limit <= 64 && !served; ++limit) {
        SCOPED_TRACE("at most " + std::to_string(limit) + " threads");
        const std::uint16_t modbus = FreePort();
        std::uint16_t metrics = FreePort();
        while (metrics == modbus) metrics = FreePort();
        const std::string settings = "[SYSTEM]\nPort=" + std::to_string(modbus) + "\n[METRICS]\nPort=" +
                                     std::to_string(metrics) + "\nAddress=127.0.0.1\n";
        ServerUnderTest server(settings.c_str());
        ChildProcess child;
        ASSERT_TRUE(LaunchLimited(server.folder(), limit, &child));
        const Outcome outcome = Watch(server, child, metrics);
        KillChild(child);
        EXPECT_NE(outcome, Outcome::kListensUnanswered) << server.Output();
        EXPECT_NE(outcome, Outcome::kUndecided) << server.Output();
        served = outcome == Outcome::kServed;
        if (outcome == Outcome::kRefusedAndSaid) ++refused;
    }
    EXPECT_TRUE(served) << "no limit up to 64 threads let the endpoint start";
    EXPECT_GT(refused, 0) << "the limit never kept the endpoint from starting";
}

TEST(ThreadLimit, PartsThatCannotStartAreSaidAndTheServerRunsOn) {
    if (geteuid() != 0) GTEST_SKIP() << "acting as another user needs root";
    ASSERT_EQ(StartSockets(), 0);
    const std::uint16_t port = FreePort();
    const std::string settings = "[SYSTEM]\nPort=" + std::to_string(port) +
                                 "\n[DataCenter]\nIP=127.0.0.1\nPORT=" + std::to_string(FreePort()) + "\n";
    ServerUnderTest server(settings.c_str());
    // The main thread and the sampler fit; every later thread is refused. (A sanitizer's
    // own thread may take the sampler's place: that is said the same way.)
    ChildProcess child;
    ASSERT_TRUE(LaunchLimited(server.folder(), 2, &child));
    const char* said[] = {
        "the discovery listener cannot start (no thread could be started): discovery requests are not answered",
        "the data-center connections cannot start (no thread could be started): no data-center host is connected",
    };
    std::string text;
    for (int i = 0; i < 100; ++i) {
        text = server.Output();
        if (text.find(said[1]) != std::string::npos) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    for (const char* line : said) EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
    int exitCode = -1;
    EXPECT_FALSE(WaitChild(child, 300, &exitCode)) << "it ended with " << exitCode << "\n" << text;
    KillChild(child);
}

}  // namespace
