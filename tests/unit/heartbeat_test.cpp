// The heartbeat of register 1, counted from a clock the test moves.
#include "measure/heartbeat.h"

#include <gtest/gtest.h>

#include <chrono>

#include "fake_steady_clock.h"

namespace {
using namespace std::chrono_literals;

// One step of a heartbeat's life: move the clock by advance (back when negative), set
// the heartbeat to set when there is one, then expect count.
struct Step {
    std::chrono::milliseconds advance;
    int set;  // -1: no set
    std::uint16_t count;
};

void Live(const char* name, std::initializer_list<Step> steps) {
    SCOPED_TRACE(name);
    Heartbeat heartbeat(FakeSteadyClock::Now);
    std::chrono::milliseconds at{0};
    for (const Step& s : steps) {
        at += s.advance;
        FakeSteadyClock::Advance(s.advance);
        if (s.set >= 0) heartbeat.Set(static_cast<std::uint16_t>(s.set));
        EXPECT_EQ(heartbeat.Count(), s.count) << at.count() << " ms";
    }
}
}  // namespace

TEST(Heartbeat, CountsWholeTicksOfTheClock) {
    Live("from construction", {{0ms, -1, 0}, {99ms, -1, 0}, {1ms, -1, 1}, {250ms, -1, 3}, {50ms, -1, 4}});
    Live("an hour", {{3600s, -1, 36000}});
    // 65536 ticks bring the count round to where it was.
    Live("wraps at 16 bits", {{6553500ms, -1, 65535}, {100ms, -1, 0}, {100ms, -1, 1}, {6553600ms, -1, 1}});
}

TEST(Heartbeat, ASetValueIsWhereTheCountGoesOn) {
    // Set 50 ms into a tick: the next count comes a whole tick after the set.
    Live("mid-tick", {{350ms, -1, 3}, {0ms, 500, 500}, {99ms, -1, 500}, {1ms, -1, 501}, {1000ms, -1, 511}});
    Live("set to the top", {{0ms, 65535, 65535}, {100ms, -1, 0}});
    Live("set to 0, as a cleared image is", {{1234ms, -1, 12}, {0ms, 0, 0}, {200ms, -1, 2}});
    Live("set twice", {{0ms, 7, 7}, {150ms, 9, 9}, {100ms, -1, 10}});
}

TEST(Heartbeat, NeverCountsBackBeforeTheLastSet) {
    // A clock read before a set that another thread made a moment later, or a clock
    // that steps back: no tick is counted, and the count does not wrap below the value.
    Live("clock behind the set", {{500ms, 40, 40}, {-300ms, -1, 40}, {300ms, -1, 40}, {100ms, -1, 41}});
    Live("clock behind construction", {{-5s, -1, 0}, {5s, -1, 0}, {100ms, -1, 1}});
}
