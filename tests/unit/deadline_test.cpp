// The milliseconds a wait takes until a deadline: none once it has passed, never a
// negative or cut count however far off it is.
#include "platform/deadline.h"

#include <gtest/gtest.h>

#include <chrono>
#include <climits>

namespace {

using namespace std::chrono_literals;

TEST(MillisecondsUntil, NoneWhenPastAndNeverMoreThanAnInt) {
    const Deadline now = std::chrono::steady_clock::now();
    EXPECT_EQ(MillisecondsUntil(now - 1s), 0);
    const int tenHours = MillisecondsUntil(now + 10h);
    EXPECT_LE(tenHours, 36'000'000);
    EXPECT_GT(tenHours, 35'000'000);
    EXPECT_EQ(MillisecondsUntil(now + std::chrono::hours(24 * 1000)), INT_MAX) << "held, not cut to 32 bits";
    EXPECT_EQ(MillisecondsUntil(Deadline::max()), INT_MAX);
}

}  // namespace
