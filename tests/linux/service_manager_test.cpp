// The notification protocol's Linux half: where NOTIFY_SOCKET points, what one
// notification carries, and which WATCHDOG_USEC counts for this process.
#include "platform/service_manager.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// A bound datagram socket of the test's own; the environment is put back afterwards.
struct Listener {
    // The name must not be empty and must fit sun_path. An abstract name is as long as the length
    // says, so "@ab" counts three bytes after the offset, its '@' turned into the leading zero. A
    // path counts one more for its closing zero, which the zeroed address already holds: "/ab"
    // counts four.
    explicit Listener(const std::string& name) : name(name) {
        fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, name.data(), name.size());
        socklen_t length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + name.size());
        if (name[0] == '@') address.sun_path[0] = '\0';
        if (name[0] == '/') {
            // A socket file left behind at this path would make bind fail, since bind does not
            // replace an existing file.
            unlink(name.c_str());
            ++length;
        }
        bound = bind(fd, reinterpret_cast<sockaddr*>(&address), length) == 0;
    }
    // The tests point NOTIFY_SOCKET at this listener, so it is unset here, before another test
    // could send to a name nobody holds.
    ~Listener() {
        close(fd);
        if (name[0] == '/') unlink(name.c_str());
        unsetenv("NOTIFY_SOCKET");
    }
    std::string Next() {
        pollfd wait{fd, POLLIN, 0};
        // The two second limit turns a missing notification into an empty string, which fails the
        // comparison instead of hanging the run.
        if (poll(&wait, 1, 2000) != 1) return "";
        char text[512];
        ssize_t size = recv(fd, text, sizeof(text), 0);
        return size > 0 ? std::string(text, static_cast<std::size_t>(size)) : "";
    }
    std::string name;
    int fd;
    bool bound;
};

TEST(ServiceManagerNotify, EachNotificationIsOneDatagramToThePathOrAbstractName) {
    const std::string names[] = {"@tesk-unit-notify-" + std::to_string(getpid()),
                                 "/tmp/tesk-unit-notify-" + std::to_string(getpid())};
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        Listener manager(name);
        ASSERT_TRUE(manager.bound);
        setenv("NOTIFY_SOCKET", name.c_str(), 1);
        EXPECT_TRUE(ServiceManagerListens());
        const struct {
            void (*send)();
            const char* expected;
        } cases[] = {{NotifyReady, "READY=1"},
                     {NotifyStopping, "STOPPING=1"},
                     {NotifyWatchdog, "WATCHDOG=1"}};
        for (const auto& c : cases) {
            // Each send is read back before the next one, so a stray extra datagram would turn up
            // as the following case's text and fail it.
            c.send();
            EXPECT_EQ(manager.Next(), c.expected);
        }
        NotifyStatus("2 session(s) open\nREADY=1");  // a line feed cannot add a line of its own
        EXPECT_EQ(manager.Next(), "STATUS=2 session(s) open");
        NotifyReloading();
        std::string reloading = manager.Next();
        // The time stamp differs on each run, so just the beginning is compared: rfind from
        // position 0 can match nowhere else.
        EXPECT_EQ(reloading.rfind("RELOADING=1\nMONOTONIC_USEC=", 0), 0u) << reloading;
    }
}

TEST(ServiceManagerNotify, NoListenerNoNotification) {
    // Four ways to have no listener: the variable unset, empty, neither a path from the root nor
    // an abstract name, and an '@' with no name after it.
    const char* names[] = {nullptr, "", "relative/name", "@"};
    for (const char* name : names) {
        SCOPED_TRACE(name == nullptr ? "unset" : name);
        if (name == nullptr) {
            unsetenv("NOTIFY_SOCKET");
        } else {
            setenv("NOTIFY_SOCKET", name, 1);
        }
        EXPECT_FALSE(ServiceManagerListens());
        EXPECT_EQ(NotifyServiceManager("READY=1"), 0);
    }
    unsetenv("NOTIFY_SOCKET");
}

TEST(ServiceManagerNotify, WatchdogTimeCountsOnlyForThisProcess) {
    const std::string self = std::to_string(getpid());
    // A time counts when no pid is given or the pid is this process's own; "1" stands for another
    // process and gives 0. The text must be a number to its end, so "12x" gives 0 and not 12.
    const struct {
        const char* usec;
        const char* pid;  // nullptr: unset
        std::int64_t expected;
    } cases[] = {
        {"30000000", nullptr, 30000000},
        {"30000000", self.c_str(), 30000000},
        {"30000000", "1", 0},
        {"0", nullptr, 0},
        {"abc", nullptr, 0},
        {"12x", nullptr, 0},
        {nullptr, nullptr, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.usec ? c.usec : "unset") + " / " + (c.pid ? c.pid : "unset"));
        if (c.usec)
            setenv("WATCHDOG_USEC", c.usec, 1);
        else
            unsetenv("WATCHDOG_USEC");
        if (c.pid)
            setenv("WATCHDOG_PID", c.pid, 1);
        else
            unsetenv("WATCHDOG_PID");
        EXPECT_EQ(WatchdogMicroseconds(), c.expected);
    }
    unsetenv("WATCHDOG_USEC");
    unsetenv("WATCHDOG_PID");
}

}  // namespace
