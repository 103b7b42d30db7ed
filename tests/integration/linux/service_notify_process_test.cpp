// The real server under a service manager that the test plays: readiness, status,
// liveness pings and the stop notice, over the socket NOTIFY_SOCKET names.
#include <gtest/gtest.h>
#include <signal.h>

#include <string>

#include "notify_listener.h"
#include "server_under_test.h"

namespace {

std::string SettingsOnPort(std::uint16_t port) {
    return "[SYSTEM]\nPort=" + std::to_string(port) + "\n";
}

// READY=1 comes only once masters are served, with the status line; STOPPING=1 comes
// when a termination request ends the server, which then ends as the signal would end it.
TEST(ServiceNotify, ReadyOnceThePortAcceptsAndStoppingOnTermination) {
    const std::uint16_t port = FreePort();
    const std::string names[] = {"@teskmod-notify-" + std::to_string(port),
                                 "/tmp/teskmod-notify-" + std::to_string(port) + ".sock"};
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        NotifyListener manager(name);
        ASSERT_TRUE(manager.Bound());
        ServerUnderTest server(SettingsOnPort(port).c_str());
        ASSERT_TRUE(server.Launch({"-S"}));
        std::string ready = manager.WaitFor("READY=1", 20000);
        ASSERT_FALSE(ready.empty()) << server.Output();
        SocketHandle master = ConnectTo(port);
        EXPECT_NE(master, 0u) << "READY=1 came before the port accepted";
        if (master != 0) CloseSocket(master);
        EXPECT_NE(ready.find("STATUS=0 session(s) open, 0 served since the start"),
                  std::string::npos)
            << ready;

        ASSERT_EQ(kill(static_cast<pid_t>(server.ProcessId()), SIGTERM), 0);
        EXPECT_FALSE(manager.WaitFor("STOPPING=1", 10000).empty());
        int exitCode = -1;
        ASSERT_TRUE(server.WaitForEnd(10000, &exitCode));
        EXPECT_EQ(exitCode, 128 + SIGTERM);
    }
}

// Pings flow at half WATCHDOG_USEC while the loops go round, the status line tells of a
// session served, and the pings stop while the accept loop is stuck (held at the gate of a test
// build, stallable/) though the process lives.
TEST(ServiceNotify, WatchdogPingsStopWhileTheAcceptLoopIsStuck) {
    const std::uint16_t port = FreePort();
    NotifyListener manager("@teskmod-watchdog-" + std::to_string(port));
    ASSERT_TRUE(manager.Bound());
    setenv("WATCHDOG_USEC", "400000", 1);  // a ping every 200 ms
    ServerUnderTest server(SettingsOnPort(port).c_str(), "stallable");
    ASSERT_TRUE(server.Launch({}));
    ASSERT_FALSE(manager.WaitFor("READY=1", 20000).empty()) << server.Output();
    for (int ping = 0; ping < 3; ++ping) {
        ASSERT_FALSE(manager.WaitFor("WATCHDOG=1", 5000).empty()) << "ping " << ping;
    }
    // The status line follows the sessions (at most every 10 s), and the pings go on.
    SocketHandle served = ConnectTo(port);
    ASSERT_NE(served, 0u);
    EXPECT_FALSE(
        manager.WaitFor("STATUS=1 session(s) open, 1 served since the start, 0 refused", 15000)
            .empty());
    ASSERT_FALSE(manager.WaitFor("WATCHDOG=1", 5000).empty());
    // Blocked in accept the loop counts as alive; the master it accepts next leaves it
    // held at the closed gate.
    ASSERT_EQ(kill(static_cast<pid_t>(server.ProcessId()), SIGUSR1), 0);
    SocketHandle master = ConnectTo(port);
    ASSERT_NE(master, 0u);
    // The pings end: within a few looks, a quiet spell of many ping periods.
    bool quiet = false;
    for (int i = 0; i < 20 && !quiet; ++i) quiet = manager.Next(1500).empty();
    EXPECT_TRUE(quiet) << "the pings went on";
    EXPECT_TRUE(server.StillRunning());
    CloseSocket(master);
    CloseSocket(served);
}

}  // namespace
