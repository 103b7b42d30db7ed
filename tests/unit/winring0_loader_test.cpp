// The driver-library loader run the way server start-up runs it: a copy of the test
// host beside one build of the stand-in library, under the name the program loads.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "host_runner.h"
#include "measure/winring0.h"

namespace fs = std::filesystem;

namespace {

constexpr const char kValuesVariable[] = "MSRLIB_TEST_VALUES";

// A fresh folder holding the host and, unless variant is empty, that library build.
std::string PrepareFolder(const std::string& name, const std::string& variant) {
    fs::path folder = fs::path(::testing::TempDir()) / ("teskmod-loader-" + name);
    fs::remove_all(folder);
    fs::create_directories(folder);
    fs::path bin = TestBinaryFolder();
    std::string host = ExecutableFile("msr_loader_host");
    fs::copy_file(bin / host, folder / host);
    // Builds that keep the board library linked (the sanitizer builds) need it beside
    // the host, as the service does.
    fs::path board = bin / SharedLibraryFile("Tesk4");
    if (fs::exists(board)) fs::copy_file(board, folder / board.filename());
    if (!variant.empty())
        fs::copy_file(bin / SharedLibraryFile(variant), folder / kWinRing0FileName);
    return (folder / host).string();
}

HostRun RunLoader(const std::string& name, const std::string& variant,
            const std::vector<std::string>& cpu = {}, const std::string& values = "") {
    return RunHost(PrepareFolder(name, variant), cpu, kValuesVariable, values);
}

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Whether output has every line of lines ("a\nb\n") as a whole line of its own. The
// library's reports on standard error may come between the host's lines.
bool HasLines(const std::string& output, const std::string& lines) {
    std::istringstream wanted(lines);
    std::string line;
    while (std::getline(wanted, line)) {
        std::istringstream all(output);
        std::string got;
        bool found = false;
        while (!found && std::getline(all, got)) {
            if (!got.empty() && got.back() == '\r') got.pop_back();
            found = got == line;
        }
        if (!found) return false;
    }
    return true;
}

// On Windows the report is a message box; on Linux a line on standard error.
bool ShowedError(const HostRun& run, const std::string& text) {
    return run.boxText == text || HasLines(run.output, "Error: " + text);
}

// Family, model, stepping, highest leaf and thermal flag of a processor whose package
// temperature is supported and whose limit lives in the temperature-target register.
const std::vector<std::string> kMsrLimitCpu{"6", "60", "3", "13", "1"};

}  // namespace

TEST(WinRing0Loader, StatusTextsCoverKnownAndUnknownStatuses) {
    struct Case {
        std::uint32_t status;
        const char* text;
    };
    const Case cases[] = {
        {1, "DLL Status Error!! UNSUPPORTED_PLATFORM"},
        {2, "DLL Status Error!! DRIVER_NOT_LOADED"},
        {3, "DLL Status Error!! DRIVER_NOT_FOUND"},
        {4, "DLL Status Error!! DRIVER_UNLOADED"},
        {5, "DLL Status Error!! DRIVER_NOT_LOADED_ON_NETWORK"},
        {6, "DLL Status Error!! UNKNOWN_ERROR"},
        {7, "DLL Status Error!! UNKNOWN_ERROR"},
        {0xFFFFFFFFu, "DLL Status Error!! UNKNOWN_ERROR"},
    };
    for (const Case& c : cases) EXPECT_STREQ(DllStatusText(c.status), c.text) << c.status;
}

TEST(WinRing0Loader, UnusableLibraryIsALoadErrorWithoutBoxAndWithoutCalls) {
    struct Case {
        const char* name;
        const char* variant;  // empty: no library at all
    };
    const Case cases[] = {
        {"missing", ""},
        {"no-rdtscpx", "msrlib_missing_rdtscpx"},
        {"init2", "msrlib_init2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every register would answer, so any call into the library would show.
        HostRun run = RunLoader(c.name, c.variant, kMsrLimitCpu, "1a2=00640000,1b1=002a0000");
        EXPECT_EQ(run.exitCode, 0) << run.output;
        EXPECT_TRUE(HasLines(run.output, "load=0 ready=0\n")) << run.output;
        EXPECT_TRUE(Contains(run.output, " DLL Load Error!!")) << run.output;
        EXPECT_TRUE(run.boxText.empty()) << run.boxText;
        EXPECT_FALSE(Contains(run.output, "DLL Status Error")) << run.output;
        EXPECT_FALSE(Contains(run.output, "msrlib-test: read")) << run.output;
        EXPECT_TRUE(HasLines(run.output, "tjmax=100\ntemperature=unavailable\n")) << run.output;
    }
}

TEST(WinRing0Loader, NonZeroStatusShowsItsTextAndLeavesTheLibraryUnused) {
    HostRun run = RunLoader("status7", "msrlib_status7", kMsrLimitCpu, "1a2=00640000,1b1=002a0000");
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_TRUE(HasLines(run.output, "load=0 ready=0\n")) << run.output;
    EXPECT_TRUE(ShowedError(run, "DLL Status Error!! UNKNOWN_ERROR")) << run.output << run.boxText;
    EXPECT_FALSE(Contains(run.output, "DLL Load Error!!")) << run.output;
    EXPECT_FALSE(Contains(run.output, "msrlib-test: read")) << run.output;
}

TEST(WinRing0Loader, ReadyLibraryGivesLimitAndPackageTemperature) {
    struct Case {
        const char* name;
        std::vector<std::string> cpu;
        const char* values;
        const char* expected;
    };
    const Case cases[] = {
        // Only bits 16-23 of the target and 16-22 of the status count.
        {"msr-limit", kMsrLimitCpu, "1a2=ff64ffff,1b1=ffaa0000", "tjmax=100\ntemperature=58\n"},
        {"table-limit-below-readout", {"6", "28", "2", "13", "1"}, "1b1=005f0000",
         "tjmax=90\ntemperature=-5\n"},
        {"target-field-zero", kMsrLimitCpu, "1a2=00000000,1b1=00000000",
         "tjmax=0\ntemperature=0\n"},
        {"target-unreadable", kMsrLimitCpu, "1b1=00140000", "tjmax=100\ntemperature=80\n"},
        {"status-unreadable", kMsrLimitCpu, "1a2=00640000", "tjmax=100\ntemperature=unavailable\n"},
        {"leaf-6-is-not-enough", {"6", "60", "3", "6", "1"}, "1a2=00640000,1b1=002a0000",
         "tjmax=100\ntemperature=unavailable\n"},
        {"unknown-generation", {"6", "61", "0", "13", "1"}, "1a2=00500000,1b1=002a0000",
         "tjmax=100\ntemperature=unavailable\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HostRun run = RunLoader(c.name, "msrlib_values", c.cpu, c.values);
        EXPECT_EQ(run.exitCode, 0) << run.output;
        EXPECT_TRUE(HasLines(run.output, "load=1 ready=1\n")) << run.output;
        EXPECT_TRUE(HasLines(run.output, c.expected)) << run.output;
        EXPECT_TRUE(run.boxText.empty()) << run.boxText;
        EXPECT_FALSE(Contains(run.output, "DLL Load Error!!")) << run.output;
    }
}

TEST(WinRing0Loader, LimitIsReadOnTheFirstProcessorOnlyWhenTheModelKeepsItThere) {
    HostRun msr = RunLoader("reads-msr", "msrlib_values", kMsrLimitCpu, "1a2=00640000,1b1=002a0000");
    EXPECT_TRUE(HasLines(msr.output, "msrlib-test: read 0x1a2 mask 0x1\n")) << msr.output;
    EXPECT_TRUE(HasLines(msr.output, "msrlib-test: read 0x1b1 mask 0x0\n")) << msr.output;

    HostRun table = RunLoader("reads-table", "msrlib_values", {"6", "23", "0", "13", "1"},
                        "1a2=00500000,1b1=002a0000");
    EXPECT_TRUE(HasLines(table.output, "tjmax=100\ntemperature=58\n")) << table.output;
    EXPECT_FALSE(Contains(table.output, "read 0x1a2")) << table.output;
}
