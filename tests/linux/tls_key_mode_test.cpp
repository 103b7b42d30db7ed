// A key file every user of the system may read is refused, as ssh refuses such keys;
// one its owner's group may read is the packaged setup and loads.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/tls_stream.h"

TEST(TlsKeyMode, AKeyEveryUserMayReadIsRefused) {
    namespace fs = std::filesystem;
    const std::string folder = (fs::temp_directory_path() / ("tesk_tls_mode_" + std::to_string(getpid()))).string();
    const std::string script = std::string(TESKMOD_FIXTURES) + "../tls/make_certificates.sh";
    ASSERT_EQ(std::system(("bash '" + script + "' '" + folder + "' >/dev/null 2>&1").c_str()), 0);
    struct Case {
        mode_t mode;
        bool loads;
    } cases[] = {{0600, true}, {0640, true}, {0644, false}, {0604, false}};
    for (const Case& c : cases) {
        ASSERT_EQ(chmod((folder + "/server.key").c_str(), c.mode), 0);
        TlsFiles files{folder + "/server.pem", folder + "/server.key", folder + "/ca.pem", "", ""};
        std::string problem;
        EXPECT_EQ(LoadServerTls(files, &problem) != nullptr, c.loads) << std::oct << c.mode << ": " << problem;
        if (!c.loads) {
            EXPECT_NE(problem.find("may be read by every user"), std::string::npos) << problem;
        }
    }
    fs::remove_all(folder);
}
