// Replies are built front to back: the length field follows what was written, and
// nothing lands past the buffer the writer was given.
#include "modbus/reply_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <vector>

TEST(ReplyWriter, LengthFieldFollowsWhatWasWritten) {
    const std::uint8_t request[8] = {0x12, 0x34, 0xAB, 0xCD, 0x00, 0x06, 0x09, 0x03};
    std::uint8_t reply[16] = {};
    ReplyWriter out(reply, sizeof(reply));
    out.Header(request);
    out.Byte(2);
    out.Word(0xBEEF);
    out.Patch(frame::kFunctionHeaderSize, 4);  // a count set once known
    out.Zeros(2);
    EXPECT_EQ(out.Finish(), 13u);
    EXPECT_EQ(std::vector<std::uint8_t>(reply, reply + 13),
              (std::vector<std::uint8_t>{0x12, 0x34, 0xAB, 0xCD, 0, 7, 0x09, 0x03, 4, 0xBE, 0xEF, 0, 0}));
}

TEST(ReplyWriter, WhatDoesNotFitIsLeftOutAndNothingPassesTheBuffer) {
    const std::uint8_t request[8] = {0, 1, 0, 0, 0, 6, 1, 3};
    std::uint8_t buffer[16];
    std::fill(std::begin(buffer), std::end(buffer), 0xEE);
    ReplyWriter out(buffer, 10);  // the last six bytes are not the writer's
    out.Header(request);
    const std::uint8_t three[3] = {1, 2, 3};
    out.Bytes(three, sizeof(three));  // one byte too many: left out whole
    out.Word(0x0405);
    out.Byte(6);
    out.Zeros(1);
    out.Patch(12, 0);  // not written yet
    EXPECT_EQ(out.Length(), 10u);
    EXPECT_EQ(buffer[8], 0x04);
    EXPECT_EQ(buffer[9], 0x05);
    for (int i = 10; i < 16; ++i) EXPECT_EQ(buffer[i], 0xEE) << i;
}
