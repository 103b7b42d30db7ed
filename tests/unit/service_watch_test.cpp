// The judge of the server's loops that the service manager's watchdog hears of.
#include "server/service_watch.h"

#include <gtest/gtest.h>

#include "platform/loop_pulse.h"

namespace {

// Steps of a loop between two looks of the judge, and whether it is then found stuck.
TEST(LoopJudge, ALoopIsStuckOnlyWhenNeitherWaitingNorMovedOnBetweenTwoLooks) {
    enum Step { kNothing, kEnter, kLeave, kRound };
    const struct {
        const char* name;
        Step before;  // done before the first look
        Step between;
        bool stuck;
    } cases[] = {
        {"working, not moved", kNothing, kNothing, true},
        {"waiting all along", kEnter, kNothing, false},
        {"came out of its wait", kEnter, kLeave, false},
        {"a whole round since", kNothing, kRound, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LoopPulse pulse;
        LoopPulse other;
        other.EnterWait();  // a healthy neighbour
        LoopJudge judge;
        judge.Judge(&other, "other");
        judge.Judge(&pulse, "loop");
        auto apply = [&](Step step) {
            if (step == kEnter) pulse.EnterWait();
            if (step == kLeave) pulse.LeaveWait();
            if (step == kRound) {
                pulse.EnterWait();
                pulse.LeaveWait();
            }
        };
        apply(c.before);
        EXPECT_EQ(judge.StuckLoop(), nullptr) << "the first look only learns";
        apply(c.between);
        const char* stuck = judge.StuckLoop();
        if (c.stuck) {
            ASSERT_NE(stuck, nullptr);
            EXPECT_STREQ(stuck, "loop");
            // Still stuck at the next look; moving again clears it.
            EXPECT_NE(judge.StuckLoop(), nullptr);
            apply(kRound);
            EXPECT_EQ(judge.StuckLoop(), nullptr);
        } else {
            EXPECT_EQ(stuck, nullptr);
        }
    }
}

}  // namespace
