// The journal's priority and limit per kind of event.
#include "diagnostics/operator_event.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

// Each step: a line of kind at a time, whether it goes out, and the count of an earlier
// window said before it.
TEST(EventLimiter, TenLinesAWindowPerKindAndTheRestCountedForTheNextSaying) {
    EventLimiter limiter;
    // Starts at 99 so that the 0 expected in the loop can only come from Admit writing it.
    std::uint64_t earlier = 99;
    // The window runs from its first line, at 1000. The lines at 1001, 1002 and so on do not push
    // its end back, as NextEnd shows below.
    for (int i = 0; i < kEventLinesPerWindow; ++i) {
        EXPECT_TRUE(limiter.Admit(EventKind::kConnectionRefused, 1000 + i, &earlier)) << i;
        EXPECT_EQ(earlier, 0u);
    }
    EXPECT_EQ(limiter.NextEnd(), -1);  // nothing held back yet
    for (int i = 0; i < 25; ++i)
        EXPECT_FALSE(limiter.Admit(EventKind::kConnectionRefused, 2000, &earlier));
    // Another kind has a window of its own.
    EXPECT_TRUE(limiter.Admit(EventKind::kJunkDropped, 2000, &earlier));
    // Only a window that holds lines back has an end to wait for: 25 refused connections are held,
    // while the kJunkDropped window opened at 2000 holds none.
    EXPECT_EQ(limiter.NextEnd(), 1000 + kEventWindowMs);

    // Not yet over: nothing to say; then over: said once.
    EXPECT_EQ(limiter.TakeEnded(EventKind::kConnectionRefused, 1000 + kEventWindowMs - 1), 0u);
    // The end itself is already outside the window: one millisecond earlier gave 0. Taking the
    // count clears it, so asking again gives 0 and NextEnd returns to -1.
    EXPECT_EQ(limiter.TakeEnded(EventKind::kConnectionRefused, 1000 + kEventWindowMs), 25u);
    EXPECT_EQ(limiter.TakeEnded(EventKind::kConnectionRefused, 1000 + kEventWindowMs), 0u);
    EXPECT_EQ(limiter.NextEnd(), -1);
}

TEST(EventLimiter, ALineAfterTheWindowSaysTheCountNotYetSaidAndOpensANewWindow) {
    EventLimiter limiter;
    std::uint64_t earlier = 0;
    for (int i = 0; i < kEventLinesPerWindow + 7; ++i)
        limiter.Admit(EventKind::kOverBudget, 0, &earlier);
    // All earlier lines came at time 0, and 7 were beyond the limit. Nobody called TakeEnded, so
    // the first line at kEventWindowMs carries that 7 itself.
    EXPECT_TRUE(limiter.Admit(EventKind::kOverBudget, kEventWindowMs, &earlier));
    EXPECT_EQ(earlier, 7u);
    // Counts from 1 because the line that carried the 7 already took the first place in the new
    // window.
    for (int i = 1; i < kEventLinesPerWindow; ++i)
        EXPECT_TRUE(limiter.Admit(EventKind::kOverBudget, kEventWindowMs, &earlier));
    EXPECT_FALSE(limiter.Admit(EventKind::kOverBudget, kEventWindowMs, &earlier));
    // The 7 was handed over once and is not repeated by later lines of the window.
    EXPECT_EQ(earlier, 0u);
}

TEST(EventPriorities, EachKindHasTheJournalPriorityOfWhatItMeans) {
    const struct {
        EventKind kind;
        EventPriority priority;
    } cases[] = {
        {EventKind::kFailure, EventPriority::kFailure},
        {EventKind::kConnectionRefused, EventPriority::kWarning},
        {EventKind::kTableFull, EventPriority::kWarning},
        {EventKind::kDiscoveryRefused, EventPriority::kWarning},
        {EventKind::kOverBudget, EventPriority::kWarning},
        {EventKind::kTurnedAway, EventPriority::kWarning},
        {EventKind::kJunkDropped, EventPriority::kWarning},
        {EventKind::kTlsRefused, EventPriority::kWarning},
        {EventKind::kRoleRefused, EventPriority::kWarning},
        {EventKind::kSettings, EventPriority::kWarning},
        {EventKind::kStartUp, EventPriority::kInfo},
        {EventKind::kSettingsRead, EventPriority::kInfo},
        {EventKind::kMadeRoom, EventPriority::kInfo},
        {EventKind::kDataCenter, EventPriority::kInfo},
    };
    // A new kind without a row here stops the build. Only the number of rows is compared, so each
    // row must name a different kind.
    static_assert(sizeof(cases) / sizeof(cases[0]) == static_cast<int>(EventKind::kCount),
                  "every kind");
    for (const auto& c : cases)
        EXPECT_EQ(PriorityOf(c.kind), c.priority) << static_cast<int>(c.kind);
}

}  // namespace
