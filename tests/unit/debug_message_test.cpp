#include <gtest/gtest.h>

#include <string>

#include "debug_screen_probe.h"
#include "diagnostics/diagnostics.h"
#include "platform/debug_screen.h"

TEST(DebugMessage, WithoutAViewerTheTextIsDropped) {
    EXPECT_EQ(DebugMessage("\r\n nobody listens %d", 1), 0);
}

TEST(DebugMessage, ViewerReceivesTheTextInAZeroFilledBlock) {
    DebugScreenProbe viewer;
    ASSERT_TRUE(viewer.open());
    EXPECT_EQ(DebugMessage("\r\n IP = %s", "10.1.2.3"), 1);
    std::string long1500(1500, 'q');
    EXPECT_EQ(DebugMessage("%s", long1500.c_str()), 1);
    std::string long3000(3000, 'z');  // past the 2048-byte format buffer
    EXPECT_EQ(DebugMessage("%s", long3000.c_str()), 1);

    auto blocks = viewer.blocks();
    ASSERT_EQ(blocks.size(), 3u);
    for (const std::string& block : blocks) ASSERT_EQ(block.size(), kDebugScreenBlockSize);

    EXPECT_STREQ(blocks[0].c_str(), "\r\n IP = 10.1.2.3");
    EXPECT_EQ(blocks[0].find_first_not_of('\0', 16), std::string::npos) << "bytes after the text";
    for (std::size_t b = 1; b < 3; ++b) {
        EXPECT_EQ(blocks[b].find('\0'), 1023u) << "text cut to its first 1023 characters";
        EXPECT_EQ(blocks[b][1023], '\0');
    }
}
