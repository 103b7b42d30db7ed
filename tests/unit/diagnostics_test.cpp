#include "diagnostics/diagnostics.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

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

int FormatAt(char (&line)[kLogLineSize], std::int64_t when, const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    int length = FormatLogLineAt(line, when, format, args);
    va_end(args);
    return length;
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

TEST(WriteLog, StampsAfter2038AreRealDates) {
    // Noon UTC (and the 32-bit end of time): the local date is that day or, east of UTC+12,
    // the next; no time zone moves the seconds.
    struct Case {
        std::int64_t when;
        const char* dates[2];  // "MM/DD/YY" either way
        const char* seconds;
    } cases[] = {
        {2147483648, {"01/19/38", "01/18/38"}, ":08"},  // 2038-01-19 03:14:08 UTC
        {2223374456, {"06/15/40", "06/16/40"}, ":56"},  // 2040-06-15 12:00:56 UTC
        {4294987200, {"02/07/06", "02/08/06"}, ":00"},  // 2106-02-07 12:00:00 UTC, past 32 bits unsigned
    };
    for (const Case& c : cases) {
        char line[kLogLineSize];
        int length = FormatAt(line, c.when, "%s", "text");
        std::string text = line;
        ASSERT_EQ(length, 18 + 4) << text;
        std::string date = text.substr(0, 8);
        EXPECT_TRUE(date == c.dates[0] || date == c.dates[1]) << text;
        EXPECT_EQ(text.substr(14, 3), c.seconds) << text;
        EXPECT_EQ(text.substr(17), " text");
    }
}

TEST(WriteLog, TimeThatCannotBeConvertedGetsAStampThatIsNoDate) {
    char line[kLogLineSize];
    int length = FormatAt(line, INT64_MAX, "%s: error code %d", "sock_init()", 10093);
    // "??/??/??-??:??:?? ", escaped so that it is not read as trigraphs.
    EXPECT_STREQ(line, "\?\?/\?\?/\?\?-\?\?:\?\?:\?\? sock_init(): error code 10093");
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

namespace {

// The log path set for one test, and no log file afterwards.
struct LogFileInTest {
    explicit LogFileInTest(const std::string& path) {
        SetLogPath(path.c_str());
        UseLogFile(true);
    }
    ~LogFileInTest() {
        UseLogFile(false);
        SetLogPath("");
    }
};

// What a run of WriteLog lines said on standard error.
std::string SaidWhileLogging(const std::vector<std::string>& lines) {
    ::testing::internal::CaptureStderr();
    ::testing::internal::CaptureStdout();
    for (const std::string& line : lines) WriteLog("%s", line.c_str());
    ::testing::internal::GetCapturedStdout();
    return ::testing::internal::GetCapturedStderr();
}

TEST(WriteLog, LinesTheFileDoesNotTakeAreSaidOnceAndAgainWhenItTakesThemAgain) {
    namespace fs = std::filesystem;
    const fs::path folder = fs::path(::testing::TempDir()) / "teskmod_log_folder_later";
    fs::remove_all(folder);
    const std::string path = (folder / "tesk.log").string();
    LogFileInTest log(path);

    std::string said = SaidWhileLogging({"first", "second", "third"});
    EXPECT_EQ(said, "cannot write the log file " + path + ": its lines are lost until it can\n");

    fs::create_directories(folder);
    said = SaidWhileLogging({"fourth", "fifth"});
    EXPECT_EQ(said, "the log file " + path + " is written again; 3 line(s) were lost\n");
    std::string file = ReadFile(path);
    fs::remove_all(folder);
    ASSERT_EQ(std::count(file.begin(), file.end(), '\n'), 2) << file;
    EXPECT_NE(file.find("fourth\n"), std::string::npos);
    EXPECT_NE(file.find("fifth\n"), std::string::npos);
}

}  // namespace
