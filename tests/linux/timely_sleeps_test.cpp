// The server's threads sleep without timer slack: set on the thread that starts them,
// it reaches the threads started afterwards.
#include <sys/prctl.h>

#include <gtest/gtest.h>

#include <thread>

#include "platform/process_info.h"

TEST(UseTimelySleeps, ThreadsStartedAfterwardsHaveNoTimerSlack) {
    long before = -1, self = -1, child = -1;
    // On a thread of its own, so the test process's other threads keep their slack.
    std::thread starter([&] {
        before = prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0);
        UseTimelySleeps();
        self = prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0);
        std::thread([&] { child = prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0); }).join();
    });
    starter.join();
    EXPECT_GT(before, 1) << "the system's default slack, which the call has to change";
    EXPECT_EQ(self, 1);
    EXPECT_EQ(child, 1);
}
