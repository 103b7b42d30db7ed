// The runtime's tick count (src/runtime): the count used where Windows has no
// GetTickCount64, and the thread runtime's timed waits with either count in its slot.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "tick_count64.h"

using TickCount64Fn = ULONGLONG(WINAPI*)();

#if defined(__i386__)
extern "C" TickCount64Fn TeskTickCount64Slot asm("__imp__GetTickCount64@0");
#else
extern "C" TickCount64Fn TeskTickCount64Slot asm("__imp_GetTickCount64");
#endif

namespace {

// Milliseconds between two performance-counter readings, independent of both counts.
double ElapsedMs(LARGE_INTEGER from) {
    LARGE_INTEGER now, frequency;
    QueryPerformanceCounter(&now);
    QueryPerformanceFrequency(&frequency);
    return 1000.0 * static_cast<double>(now.QuadPart - from.QuadPart) /
           static_cast<double>(frequency.QuadPart);
}

// The count used on Windows XP, moved to the system count's start, so that a timed wait
// another thread began before the swap keeps a valid deadline.
std::atomic<int> slotCalls{0};
ULONGLONG fallbackShift = 0;
ULONGLONG WINAPI CountingTickCount() {
    ++slotCalls;
    return tesk_runtime::TickCountFromPerformanceCounter() + fallbackShift;
}

// Puts count into the slot for the life of the object.
class SlotHolder {
public:
    explicit SlotHolder(TickCount64Fn count) : saved_(TeskTickCount64Slot) {
        TeskTickCount64Slot = count;
    }
    ~SlotHolder() { TeskTickCount64Slot = saved_; }

private:
    TickCount64Fn saved_;
};

}  // namespace

TEST(RealTimeRuntimeTickCount, PerformanceCounterCountKeepsPaceWithTheSystemCount) {
    ULONGLONG ours = tesk_runtime::TickCountFromPerformanceCounter();
    ULONGLONG system = GetTickCount64();  // through the slot, bound to kernel32's
    ULONGLONG previous = ours;
    for (int i = 0; i < 30; ++i) {
        Sleep(10);
        ULONGLONG now = tesk_runtime::TickCountFromPerformanceCounter();
        EXPECT_GE(now, previous) << "the count went back";
        previous = now;
    }
    Sleep(200);
    long long oursElapsed = static_cast<long long>(tesk_runtime::TickCountFromPerformanceCounter() - ours);
    long long systemElapsed = static_cast<long long>(GetTickCount64() - system);
    EXPECT_GE(oursElapsed, 450);
    EXPECT_LT(oursElapsed, 5000);
    EXPECT_NEAR(oursElapsed, systemElapsed, 50);
}

// The thread runtime takes its deadlines through the slot; with the system's count and
// with the one used on Windows XP, a timed wait ends when its time is up, not earlier
// and not much later.
TEST(RealTimeRuntimeTickCount, TimedWaitsEndOnTimeWithEitherCount) {
    GetTickCount64();  // binds the slot to the system's count
    fallbackShift = GetTickCount64() - tesk_runtime::TickCountFromPerformanceCounter();
    const struct {
        const char* name;
        TickCount64Fn count;
    } counts[] = {
        {"system count", TeskTickCount64Slot},
        {"performance-counter count", CountingTickCount},
    };
    for (const auto& c : counts) {
        SCOPED_TRACE(c.name);
        SlotHolder holder(c.count);
        slotCalls = 0;

        std::mutex lock;
        std::condition_variable never;
        std::unique_lock<std::mutex> held(lock);
        LARGE_INTEGER start;
        QueryPerformanceCounter(&start);
        EXPECT_EQ(never.wait_for(held, std::chrono::milliseconds(150)), std::cv_status::timeout);
        double waited = ElapsedMs(start);
        EXPECT_GE(waited, 140.0);
        EXPECT_LT(waited, 1000.0);

        QueryPerformanceCounter(&start);
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        double slept = ElapsedMs(start);
        EXPECT_GE(slept, 140.0);
        EXPECT_LT(slept, 1000.0);
        if (c.count == CountingTickCount) {
            EXPECT_GT(slotCalls.load(), 0) << "the runtime's timed waits do not use the slot";
        }
    }
}
