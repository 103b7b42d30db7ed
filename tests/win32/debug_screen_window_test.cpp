#include <gtest/gtest.h>

#include "debug_screen_probe.h"
#include "diagnostics/diagnostics.h"

// The viewer is found by class and title together; either alone is not used.
TEST(DebugMessageWindow, WrongClassOrTitleIsNotUsed) {
    struct Case {
        const char* windowClass;
        const char* title;
    };
    for (const Case& c : {Case{"otherClass", "Debug Screen"}, Case{"debugWClass", "Other Title"}}) {
        DebugScreenProbe decoy(c.windowClass, c.title);
        ASSERT_TRUE(decoy.open());
        EXPECT_EQ(DebugMessage("\r\n hello"), 0) << c.windowClass << " / " << c.title;
        EXPECT_TRUE(decoy.blocks().empty());
    }
}
