#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include <windows.h>

#include "measure/sampler.h"
#include "platform/processor_times.h"
#include "platform/win32/interface_row_readers.h"
#include "platform/win32/processor_time_sources.h"

namespace {
const char* const kPerformanceKeys[] = {
    "SYSTEM\\CurrentControlSet\\Services\\PerfOS\\Performance",
    "SYSTEM\\CurrentControlSet\\Services\\PerfProc\\Performance",
};
constexpr char kDisableValue[] = "Disable Performance Counters";

// Sets the value under one key, creating it; false when that is not allowed.
bool SetDisableFlag(const char* path, DWORD flag) {
    HKEY key;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, path, 0, nullptr, 0, KEY_WRITE, nullptr, &key,
                        nullptr) != ERROR_SUCCESS)
        return false;
    LONG set = RegSetValueExA(key, kDisableValue, 0, REG_DWORD,
                              reinterpret_cast<const BYTE*>(&flag), sizeof flag);
    RegCloseKey(key);
    return set == ERROR_SUCCESS;
}

// The value under each key; -1 where it cannot be read.
std::vector<long> DisableFlags() {
    std::vector<long> flags;
    for (const char* path : kPerformanceKeys) {
        HKEY key;
        DWORD flag = 0, size = sizeof flag;
        LONG got = RegOpenKeyExA(HKEY_LOCAL_MACHINE, path, 0, KEY_READ, &key);
        if (got == ERROR_SUCCESS) {
            got = RegQueryValueExA(key, kDisableValue, nullptr, nullptr,
                                   reinterpret_cast<BYTE*>(&flag), &size);
            RegCloseKey(key);
        }
        flags.push_back(got == ERROR_SUCCESS ? static_cast<long>(flag) : -1);
    }
    return flags;
}
}  // namespace

// Both sources read and only move forward. Wine delivers a well-formed performance-data
// block with its time stamp but no Processor object, which reads idle time 0; Windows
// delivers the "_Total" counter.
TEST(SystemProcessorTimes, EachSourceReadsAndMovesForward) {
    struct Source {
        const char* name;
        ProcessorTimesRead (*read)(bool meterStarting, ProcessorTimes& times);
    };
    const Source sources[] = {
        {"chosen", ReadProcessorTimes},
        {"GetSystemTimes",
         [](bool, ProcessorTimes& times) {
             return ReadSystemProcessorTimes(times) ? ProcessorTimesRead::kRead : ProcessorTimesRead::kNoFigures;
         }},
        {"performance data", ReadPerformanceDataProcessorTimes},
    };
    for (const Source& source : sources) {
        ProcessorTimes first{-1, -1}, second{-1, -1};
        ASSERT_EQ(source.read(true, first), ProcessorTimesRead::kRead) << source.name;
        ASSERT_EQ(source.read(false, second), ProcessorTimesRead::kRead) << source.name;
        EXPECT_GT(first.elapsed100ns, 0) << source.name;
        EXPECT_GE(second.elapsed100ns, first.elapsed100ns) << source.name;
        EXPECT_GE(first.idle100ns, 0) << source.name;
        EXPECT_GE(second.idle100ns, first.idle100ns) << source.name;
        std::printf("%s: idle %lld of %lld (100 ns)\n", source.name,
                    static_cast<long long>(second.idle100ns), static_cast<long long>(second.elapsed100ns));
    }
}

// The system's times are averaged over the processors: between two readings they advance
// by about the time that passed, not by that time for every processor, and the idle
// part never exceeds the whole (but for the cut of the average).
TEST(RealTimeSystemProcessorTimes, SystemTimesAdvanceWithTheWallClock) {
    ProcessorTimes before, after;
    ASSERT_TRUE(ReadSystemProcessorTimes(before));
    const auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    ASSERT_TRUE(ReadSystemProcessorTimes(after));
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() * 1e7;
    const double elapsed = static_cast<double>(after.elapsed100ns - before.elapsed100ns);
    // Wide below: time a virtual machine's host took away may count in no state.
    EXPECT_GT(elapsed, 0.25 * wall);
    EXPECT_LT(elapsed, 1.5 * wall);
    // Each figure is averaged, and so cut to whole units, apart: on an idle machine the
    // idle part may come out one unit above the whole.
    EXPECT_LE(after.idle100ns - before.idle100ns, after.elapsed100ns - before.elapsed100ns + 1);
}

TEST(SystemProcessorTimes, StartingReadingEnablesTheCountersAndLaterOnesLeaveThem) {
    std::vector<long> before = DisableFlags();
    for (const char* path : kPerformanceKeys) {
        if (!SetDisableFlag(path, 1)) GTEST_SKIP() << "the Performance keys cannot be written here";
    }
    ProcessorTimes times;
    ASSERT_EQ(ReadProcessorTimes(false, times), ProcessorTimesRead::kRead);
    EXPECT_EQ(DisableFlags(), (std::vector<long>{1, 1}));
    ASSERT_EQ(ReadProcessorTimes(true, times), ProcessorTimesRead::kRead);
    EXPECT_EQ(DisableFlags(), (std::vector<long>{0, 0}));
    // Put back what was there; a value that was missing stays 0, which means the same.
    for (std::size_t i = 0; i < before.size(); ++i) {
        if (before[i] >= 0) SetDisableFlag(kPerformanceKeys[i], static_cast<DWORD>(before[i]));
    }
}

TEST(SystemAdapters, EveryListedAdapterBindsToAnInterfaceRow) {
    std::vector<InterfaceMeter> table;
    for (int k = 0; k < kMaxAdapters; ++k) table.emplace_back();
    int count = EnumerateAdapters(table);
    ASSERT_GE(count, 0);
    for (int k = 0; k < count; ++k) {
        InterfaceRow row{};
        EXPECT_NE(table[k].InterfaceIndex(), 0u) << k;
        EXPECT_TRUE(ReadInterfaceRow(table[k].InterfaceIndex(), row)) << k;
    }
    std::printf("adapters metered: %d\n", count);
}

// Every interface row reads both ways; the meters take the 64-bit row wherever the system
// has the call, and the 32-bit one only where it does not, so a meter never mixes them.
TEST(SystemAdapters, InterfaceRowsAre64BitWhereTheSystemHasThem) {
    std::vector<InterfaceTableRow> rows;
    ASSERT_TRUE(ReadInterfaceTable(rows));
    ASSERT_FALSE(rows.empty()) << "not even a loopback interface";
    HMODULE helper = GetModuleHandleA("iphlpapi.dll");
    const bool wide = helper != nullptr && GetProcAddress(helper, "GetIfEntry2") != nullptr;
    for (const InterfaceTableRow& r : rows) {
        SCOPED_TRACE(r.description);
        InterfaceRow narrow{}, widened{}, chosen{};
        ASSERT_TRUE(ReadInterfaceRow32(r.index, narrow));
        EXPECT_EQ(narrow.counterBits, 32u);
        EXPECT_LE(narrow.speed, 0xFFFFFFFFu);
        EXPECT_EQ(ReadInterfaceRow64(r.index, widened), wide);
        ASSERT_TRUE(ReadInterfaceRow(r.index, chosen));
        EXPECT_EQ(chosen.counterBits, wide ? 64u : 32u);
        if (wide) {
            EXPECT_EQ(widened.counterBits, 64u);
            EXPECT_NE(widened.speed, ~std::uint64_t{0}) << "an unknown speed reads 0";
        }
    }
    InterfaceRow none{};
    EXPECT_FALSE(ReadInterfaceRow32(0x7FFFFFF0u, none));
    EXPECT_FALSE(ReadInterfaceRow64(0x7FFFFFF0u, none));
}
