// The lock order: a thread takes ranked locks in rising rank only, and builds with
// assertions stop the program when it does not.
#include "platform/ranked_mutex.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "sysinfo/register_image.h"

TEST(RankedMutex, ExcludesOtherThreadsWhileHeld) {
    RankedMutex lock(1, "a lock");
    std::atomic<bool> gotIt{false};
    lock.lock();
    std::thread other([&] {
        gotIt = lock.try_lock();
        if (gotIt) lock.unlock();
    });
    other.join();
    EXPECT_FALSE(gotIt) << "another thread took the lock while it was held";
    lock.unlock();
    std::thread after([&] {
        gotIt = lock.try_lock();
        if (gotIt) lock.unlock();
    });
    after.join();
    EXPECT_TRUE(gotIt) << "lock left held";
}

TEST(RankedMutex, RisingRanksAndLocksReleasedInAnyOrder) {
    RankedMutex low(1, "low");
    RankedMutex high(2, "high");
    for (int round = 0; round < 2; ++round) {
        low.lock();
        high.lock();
        low.unlock();  // out of order: the thread now holds high only
        high.unlock();
    }
    // Once both are released the thread may take the lower one again.
    std::lock_guard<RankedMutex> again(low);
}

#if TESKMOD_LOCK_ORDER_CHECKS
TEST(RankedMutexDeathTest, WrongOrderStopsTheProgramNamingBothLocks) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    RankedMutex low(1, "the low lock");
    RankedMutex high(2, "the high lock");
    EXPECT_DEATH(
        {
            std::lock_guard<RankedMutex> first(high);
            std::lock_guard<RankedMutex> second(low);
        },
        "lock order broken: taking the low lock \\(rank 1\\) while holding the high lock \\(rank 2\\)");
    EXPECT_DEATH(
        {
            std::lock_guard<RankedMutex> first(low);
            std::lock_guard<RankedMutex> second(low);
        },
        "taking again the low lock");
}

// The session lock and the image's lock share a rank: neither is taken while the other
// is held, in either order.
TEST(RankedMutexDeathTest, SessionAndDataLocksAreNeverHeldTogether) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    RankedMutex sessions(lock_rank::kSessions, "the session lock");
    DataImage data;
    EXPECT_DEATH(
        {
            std::lock_guard<RankedMutex> first(sessions);
            std::lock_guard<RankedMutex> second(data.lock);
        },
        "taking the register image's lock .* while holding the session lock");
    EXPECT_DEATH(
        {
            std::lock_guard<RankedMutex> first(data.lock);
            std::lock_guard<RankedMutex> second(sessions);
        },
        "taking the session lock .* while holding the register image's lock");
}
#else
TEST(RankedMutexDeathTest, WrongOrderStopsTheProgramNamingBothLocks) {
    GTEST_SKIP() << "the lock order is checked in builds with assertions only";
}
#endif
