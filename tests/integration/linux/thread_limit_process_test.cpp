// A server started where it may have only two threads (RLIMIT_NPROC, which binds users
// other than root): the parts that cannot start are said, and the server runs on.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "server_under_test.h"

namespace {

using namespace std::chrono_literals;

constexpr uid_t kNobody = 65534;

bool Exists(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0;
}

std::string ReadWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The instance-lock folder a user other than root takes: made for the test when missing.
class NobodysRunFolder {
public:
    NobodysRunFolder() : path_("/run/user/" + std::to_string(kNobody)) {
        if (Exists(path_)) return;
        made_ = mkdir(path_.c_str(), 0700) == 0 && chown(path_.c_str(), kNobody, kNobody) == 0;
    }
    // The folder goes with the lock file the server made in it: a folder left behind
    // would change where other tests' servers of that user take their lock.
    ~NobodysRunFolder() {
        std::error_code ignored;
        if (made_) std::filesystem::remove_all(path_, ignored);
    }

private:
    std::string path_;
    bool made_ = false;
};

TEST(ThreadLimitProcess, PartsThatCannotStartAreSaidAndTheServerRunsOn) {
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizer's own thread needs one of the two";
#endif
    if (geteuid() != 0 || !Exists("/usr/bin/setpriv") || !Exists("/usr/bin/prlimit")) {
        GTEST_SKIP() << "needs root, setpriv and prlimit to start the server as another user";
    }
    ASSERT_EQ(StartSockets(), 0);
    NobodysRunFolder runFolder;
    const std::uint16_t port = FreePort();
    const std::uint16_t metricsPort = FreePort();
    const std::string settings = "[SYSTEM]\nPort=" + std::to_string(port) +
                                 "\n[DataCenter]\nIP=127.0.0.1\nPORT=" + std::to_string(FreePort()) +
                                 "\n[METRICS]\nPort=" + std::to_string(metricsPort) + "\n";
    ServerUnderTest server(settings.c_str());
    ASSERT_EQ(chmod(server.folder().c_str(), 0755), 0);
    const std::string output = server.folder() + "/limited.txt";

    // The main thread and the sampler fit; every later thread is refused.
    ChildProcess child;
    ASSERT_TRUE(LaunchChild("/usr/bin/prlimit",
                            {"--nproc=2:2", "/usr/bin/setpriv", "--reuid=65534", "--regid=65534",
                             "--clear-groups", server.folder() + "/" + ServerExecutableName(), "-S"},
                            server.folder(), output, &child));
    const char* said[] = {
        "the discovery listener cannot start (no thread could be started): discovery requests are not answered",
        "the data-center connections cannot start (no thread could be started): no data-center host is connected",
    };
    std::string text;
    for (int i = 0; i < 100; ++i) {
        text = ReadWholeFile(output);
        if (text.find(said[1]) != std::string::npos) break;
        std::this_thread::sleep_for(100ms);
    }
    for (const char* line : said) EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
    int exitCode = -1;
    EXPECT_FALSE(WaitChild(child, 300, &exitCode)) << "it ended with " << exitCode << "\n" << text;
    KillChild(child);
}

}  // namespace
