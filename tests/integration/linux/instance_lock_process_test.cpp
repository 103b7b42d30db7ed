// The instance lock against another user: whatever a process of user 65534 (nobody)
// does first, root's server still starts, and a second server is still refused.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "child_process.h"
#include "platform/instance_lock.h"
#include "platform/linux/abstract_address.h"
#include "platform/linux/instance_lock_file.h"
#include "server_under_test.h"

namespace {

constexpr uid_t kNobody = 65534;

std::string LockPath() { return std::string(kInstanceLockFolder) + "/" + InstanceLockFileName(); }

// What the other user tries; each gives 0 when it got hold of something, which it then
// keeps until the end, or the error that stopped it.
int BindTheAbstractName() {
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    AbstractAddress name = AbstractSocketAddress(kInstanceLockName);
    return bind(fd, name.get(), name.length) == 0 ? 0 : errno;
}
int CreateAndLockTheFile() {
    int fd = open(LockPath().c_str(), O_RDONLY | O_CREAT, 0644);
    if (fd < 0) return errno;
    return flock(fd, LOCK_EX | LOCK_NB) == 0 ? 0 : errno;
}
int TakeTheLockAsTheServerDoes() {
    std::string problem;
    return AcquireInstanceLock(&problem);
}

struct Attempt {
    const char* what;
    int (*run)();
    bool mustFail;  // false: allowed, it is simply no lock any more
};
const Attempt kAttempts[] = {
    {"binds the abstract socket name that once was the lock", BindTheAbstractName, false},
    {"creates or opens the lock file and locks it", CreateAndLockTheFile, true},
    {"takes the lock as the server does", TakeTheLockAsTheServerDoes, true},
};
constexpr std::size_t kAttemptCount = sizeof(kAttempts) / sizeof(kAttempts[0]);

// A forked process of user nobody that runs every attempt on request and keeps what it
// got for its life.
class OtherUser {
public:
    OtherUser() {
        if (pipe(requests_) != 0 || pipe(results_) != 0) return;
        pid_ = fork();
        if (pid_ != 0) return;
        if (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0) _exit(1);
        for (char request; read(requests_[0], &request, 1) == 1;) {
            for (const Attempt& attempt : kAttempts) {
                int result = attempt.run();
                if (write(results_[1], &result, sizeof(result)) != sizeof(result)) _exit(1);
            }
        }
        _exit(0);
    }
    ~OtherUser() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    OtherUser(const OtherUser&) = delete;
    OtherUser& operator=(const OtherUser&) = delete;

    // Each attempt's result, in order; empty when the process did not answer.
    std::vector<int> Try() {
        std::vector<int> results;
        if (pid_ <= 0 || write(requests_[1], "a", 1) != 1) return results;
        for (std::size_t i = 0; i < kAttemptCount; ++i) {
            int result = 0;
            if (read(results_[0], &result, sizeof(result)) != sizeof(result)) return {};
            results.push_back(result);
        }
        return results;
    }

private:
    int requests_[2] = {-1, -1};
    int results_[2] = {-1, -1};
    pid_t pid_ = -1;
};

void ExpectNothingHeld(const std::vector<int>& results, const char* when) {
    ASSERT_EQ(results.size(), kAttemptCount) << when;
    for (std::size_t i = 0; i < kAttemptCount; ++i) {
        if (kAttempts[i].mustFail) {
            EXPECT_NE(results[i], 0) << when << ": nobody " << kAttempts[i].what;
        }
    }
}

TEST(InstanceLockOtherUser, NobodyCanNeitherTakeNorHoldTheLock) {
    if (geteuid() != 0) GTEST_SKIP() << "acting as another user needs root";
    ASSERT_EQ(StartSockets(), 0);
    std::uint16_t port = FreePort();
    std::string settings = "[SYSTEM]\nPort=" + std::to_string(port) + "\n";
    ServerUnderTest server(settings.c_str());

    OtherUser nobody;
    ExpectNothingHeld(nobody.Try(), "before root's server");

    // The server itself, started first by that user, takes no lock and serves nothing.
    ChildProcess theirs;
    const std::string program = server.folder() + "/" + ServerExecutableName();
    const std::string theirOutput = server.folder() + "/nobody.txt";
    ASSERT_TRUE(LaunchChild("/usr/bin/setpriv",
                            {"--reuid=65534", "--regid=65534", "--clear-groups", program, "-S"},
                            server.folder(), theirOutput, &theirs));
    int theirExit = -1;
    ASSERT_TRUE(WaitChild(theirs, 20000, &theirExit)) << "nobody's server kept running";
    EXPECT_NE(theirExit, 0);
    EXPECT_NE(theirExit, kInstanceLockHeld);

    ASSERT_TRUE(server.Start({"-S"}, port)) << server.Output();
    ExpectNothingHeld(nobody.Try(), "beside root's server");

    ServerUnderTest second(settings.c_str());
    int exitCode = -1;
    ASSERT_TRUE(second.RunToEnd({"-S"}, 20000, &exitCode));
    EXPECT_EQ(exitCode, kInstanceLockHeld) << second.Output();
    EXPECT_TRUE(server.StillRunning());
}

}  // namespace
