// A log file that takes only part of a line (its file system full, or a size limit):
// the part is taken back, so the file keeps whole lines only.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "diagnostics/diagnostics.h"

namespace {

std::string ReadWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A file size limit for the whole test process while it lives: writes past it fail
// part-way (EFBIG) instead of ending the process.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &saved_);
        previous_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = saved_;
        limit.rlim_cur = bytes;
        set_ = setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, previous_);
    }
    bool set() const { return set_; }

private:
    rlimit saved_{};
    void (*previous_)(int) = SIG_DFL;
    bool set_ = false;
};

TEST(LogFileFull, CutLineIsTakenBackAndTheNextWholeLineFollowsTheLastWholeOne) {
    const std::string path = ::testing::TempDir() + "teskmod_full.log";
    std::remove(path.c_str());
    SetLogPath(path.c_str());
    UseLogFile(true);
    // Standard output is captured so the lines do not clutter the run; it too is a file
    // under the limit, so only the log file's content is judged here.
    ::testing::internal::CaptureStdout();
    WriteLog("a line that fits");
    const auto kept = std::filesystem::file_size(path);
    bool limited = false;
    {
        FileSizeLimit limit(kept + 10);  // room for a part of the next line only
        limited = limit.set();
        WriteLog("Metrics endpoint cannot listen on 0.0.0.0:6001");
    }
    WriteLog("written again");
    ::testing::internal::GetCapturedStdout();
    UseLogFile(false);
    SetLogPath("");
    ASSERT_TRUE(limited);

    std::string file = ReadWhole(path);
    std::remove(path.c_str());
    EXPECT_EQ(file.find("Metrics"), std::string::npos) << file;
    ASSERT_EQ(file.size(), kept + 18 + 13 + 1) << file;
    EXPECT_EQ(file.substr(kept + 18), "written again\n");
}

}  // namespace
