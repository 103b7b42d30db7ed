// tesk_discover without an address, in a network namespace of the test's own that two
// more namespaces join by veth links, one service in each: it asks the broadcast address
// of every subnet, says which, and finds both; with an address it asks that alone.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "server_under_test.h"
#include "tool_command.h"

namespace {

bool Shell(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

// A service in a namespace of its own at 10.51.<subnet>.2/24, linked to the test's.
struct LinkedService {
    int subnet;
    std::promise<pid_t> thread;  // the namespace's thread, for the link's far end
    std::promise<bool> linked;   // the test's end is up
    std::promise<bool> serving;  // the service answers
    std::promise<void> done;     // the test has run the tool

    std::string Address() const { return "10.51." + std::to_string(subnet) + ".2"; }

    void Run() {
        bool ok = unshare(CLONE_NEWNET) == 0;
        thread.set_value(ok ? static_cast<pid_t>(syscall(SYS_gettid)) : 0);
        if (!ok || !linked.get_future().get()) return;
        const std::string link = "tesk_d" + std::to_string(subnet) + "b";
        if (!Shell("ip link set lo up && ip addr add " + Address() + "/24 dev " + link +
                   " && ip link set " + link + " up")) {
            serving.set_value(false);
            return;
        }
        ServerUnderTest server("[SYSTEM]\nPort=5111\n");
        serving.set_value(server.Start({"-S"}, 5111));
        done.get_future().wait();
    }
};

TEST(DiscoverAround, WithoutAnAddressEverySubnetsBroadcastAddressIsAsked) {
    std::string why;
    std::thread([&] {
        if (unshare(CLONE_NEWNET) != 0) {
            why = std::string("no network namespace of its own (unshare: ") + std::strerror(errno) +
                  ")";
            return;
        }
        LinkedService services[2];
        services[0].subnet = 1;
        services[1].subnet = 2;
        std::thread runs[] = {std::thread([&] { services[0].Run(); }),
                              std::thread([&] { services[1].Run(); })};
        bool ready = Shell("ip link set lo up");
        for (LinkedService& s : services) {
            const pid_t far = s.thread.get_future().get();
            const std::string near = "tesk_d" + std::to_string(s.subnet) + "a";
            bool made = far != 0 && ready &&
                        Shell("ip link add " + near + " type veth peer name tesk_d" +
                              std::to_string(s.subnet) + "b netns " + std::to_string(far) +
                              " && ip addr add 10.51." + std::to_string(s.subnet) + ".1/24 dev " +
                              near + " && ip link set " + near + " up");
            s.linked.set_value(made);
            ready = made && s.serving.get_future().get();
        }
        if (!ready) {
            why = "the linked namespaces or their services could not be set up";
        } else {
            const std::string folder = ::testing::TempDir();
            const struct {
                std::vector<std::string> args;
                bool answers[2];
                const char* asking;  // on standard error; nullptr: no such line
            } cases[] = {
                {{},
                 {true, true},
                 "tesk_discover: asking 10.51.1.255, 10.51.2.255, 127.255.255.255\n"},
                {{"10.51.2.255"}, {false, true}, nullptr},
                {{"10.51.1.2", "5111", "1500"}, {true, false}, nullptr},
            };
            for (const auto& c : cases) {
                SCOPED_TRACE(c.args.empty() ? "no address" : c.args[0]);
                CommandRun run = RunTool("tesk_discover", c.args, folder);
                EXPECT_EQ(run.exitCode, 0) << run.output;
                for (int i = 0; i < 2; ++i) {
                    const std::string line = "service at " + services[i].Address() + " ";
                    EXPECT_EQ(run.output.find(line) != std::string::npos, c.answers[i])
                        << line << run.output;
                }
                const bool both = c.answers[0] && c.answers[1];
                EXPECT_NE(run.output.find(both ? "2 services answered" : "1 service answered"),
                          std::string::npos)
                    << run.output;
                EXPECT_EQ(run.output.find("tesk_discover: asking") != std::string::npos,
                          c.asking != nullptr);
                if (c.asking != nullptr) {
                    EXPECT_NE(run.output.find(c.asking), std::string::npos) << run.output;
                }
            }
        }
        for (LinkedService& s : services) s.done.set_value();
        for (std::thread& t : runs) t.join();
    }).join();
    if (!why.empty()) GTEST_SKIP() << why;
}

}  // namespace
