#include "diagnostics/diagnostics.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

namespace {

int Format(char (&line)[kLogLineSize], const std::tm& when, const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    int length = FormatLogLine(line, when, format, args);
    va_end(args);
    return length;
}

std::tm February3rd2014() {
    std::tm when{};
    when.tm_year = 114;
    when.tm_mon = 1;
    when.tm_mday = 3;
    when.tm_hour = 9;
    when.tm_min = 5;
    when.tm_sec = 7;
    return when;
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}

}  // namespace

TEST(WriteLog, LineIsStampPlusText) {
    char line[kLogLineSize];
    int length = Format(line, February3rd2014(), "%s: error code %d", "sock_init()", 10093);
    EXPECT_STREQ(line, "02/03/14-09:05:07 sock_init(): error code 10093");
    EXPECT_EQ(length, 47);
}

TEST(WriteLog, OverlongTextIsCutToTheLineBuffer) {
    std::string big(5000, 'x');
    char line[kLogLineSize + 16];
    std::memset(line, '#', sizeof(line));
    auto& fixed = *reinterpret_cast<char(*)[kLogLineSize]>(line);
    int length = Format(fixed, February3rd2014(), "%s", big.c_str());
    EXPECT_EQ(length, static_cast<int>(kLogLineSize - 1));
    EXPECT_EQ(line[kLogLineSize - 1], '\0');
    for (std::size_t i = kLogLineSize; i < sizeof(line); ++i) ASSERT_EQ(line[i], '#') << i;
}

TEST(WriteLog, AppendsToTheActiveLogFileAndStandardOutput) {
    std::string path = ::testing::TempDir() + "teskmod_writelog_test.log";
    std::remove(path.c_str());
    ASSERT_TRUE(SetLogPath(path.c_str()));
    UseLogFile(true);

    ::testing::internal::CaptureStdout();
    int first = WriteLog("%s: error code %d", "sock_init()", 10093);
    WriteLog("second %d", 2);
    std::string out = ::testing::internal::GetCapturedStdout();

    UseLogFile(false);
    SetLogPath("");

    EXPECT_EQ(first, 47);
    std::string file = ReadFile(path);
    std::remove(path.c_str());
    EXPECT_EQ(file, out);
    ASSERT_EQ(file.size(), 47u + 1 + 18 + 8 + 1);
    EXPECT_EQ(file.substr(18, 30), "sock_init(): error code 10093\n");
    EXPECT_EQ(file.substr(48 + 18), "second 2\n");
}

TEST(WriteLog, UnopenableLogFileStillReachesStandardOutput) {
    SetLogPath("/no/such/folder/teskmod.log");
    UseLogFile(true);
    ::testing::internal::CaptureStdout();
    int length = WriteLog("hello");
    std::string out = ::testing::internal::GetCapturedStdout();
    UseLogFile(false);
    SetLogPath("");
    EXPECT_EQ(length, 23);
    EXPECT_EQ(out.size(), 24u);
    EXPECT_EQ(out.substr(18), "hello\n");
}
