// Cutting a connection's bytes into requests by their length field.
#include "server/request_framer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;
using Clock = RequestFramer::Clock;

const Bytes kRead = {0, 1, 0, 0, 0, 6, 1, 3, 0, 10, 0, 2};
const Bytes kWrite = {0, 2, 0, 0, 0, 11, 1, 16, 0, 20, 0, 2, 4, 0x12, 0x34, 0x56, 0x78};

Bytes Join(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

// Feeds pieces in order at t0 and collects every request ready after each, as the
// session does; then, when something is left, looks again after the partial wait.
struct Framed {
    std::vector<Bytes> requests;
    bool leftWaiting = false;
};
Framed Feed(const std::vector<Bytes>& pieces, bool lookAfterWait = true) {
    RequestFramer framer(500ms);
    const Clock::time_point t0 = Clock::now();
    Framed run;
    std::uint8_t request[kRequestBufferSize];
    auto drain = [&](Clock::time_point at) {
        while (std::size_t size = framer.NextRequest(request, at)) {
            for (std::size_t i = size; i < kRequestBufferSize; ++i) EXPECT_EQ(request[i], 0) << i;
            run.requests.emplace_back(request, request + size);
        }
    };
    for (const Bytes& piece : pieces) {
        EXPECT_LE(piece.size(), framer.SpaceSize());
        std::memcpy(framer.Space(), piece.data(), piece.size());
        framer.Received(piece.size(), t0);
        drain(t0);
    }
    run.leftWaiting = framer.HasPartial();
    if (lookAfterWait) drain(t0 + 500ms);
    return run;
}

TEST(RequestFramer, ARequestSplitAnywhereIsTakenOnceWhole) {
    for (const Bytes& frame : {kRead, kWrite}) {
        for (std::size_t cut = 1; cut < frame.size(); ++cut) {
            Framed run = Feed({Bytes(frame.begin(), frame.begin() + static_cast<long>(cut)),
                            Bytes(frame.begin() + static_cast<long>(cut), frame.end())});
            ASSERT_EQ(run.requests.size(), 1u) << "cut at " << cut;
            EXPECT_EQ(run.requests[0], frame) << "cut at " << cut;
        }
        std::vector<Bytes> byByte;
        for (std::uint8_t b : frame) byByte.push_back({b});
        Framed run = Feed(byByte);
        ASSERT_EQ(run.requests.size(), 1u);
        EXPECT_EQ(run.requests[0], frame);
    }
}

TEST(RequestFramer, RequestsThatArriveTogetherAreTakenInOrder) {
    struct Case {
        const char* what;
        std::vector<Bytes> pieces;
        std::vector<Bytes> expected;
        bool leftWaiting;
    };
    const Bytes partOfNext(kWrite.begin(), kWrite.begin() + 5);
    const Bytes restOfNext(kWrite.begin() + 5, kWrite.end());
    const Case cases[] = {
        {"two in one receive", {Join({kRead, kWrite})}, {kRead, kWrite}, false},
        {"five in one receive", {Join({kRead, kWrite, kRead, kRead, kWrite})},
         {kRead, kWrite, kRead, kRead, kWrite}, false},
        {"one and part of the next", {Join({kRead, partOfNext})}, {kRead, partOfNext}, true},
        {"one and part of the next, then its rest", {Join({kRead, partOfNext}), restOfNext},
         {kRead, kWrite}, false},
    };
    for (const Case& c : cases) {
        Framed run = Feed(c.pieces);
        EXPECT_EQ(run.requests, c.expected) << c.what;
        EXPECT_EQ(run.leftWaiting, c.leftWaiting) << c.what;
    }
}

TEST(RequestFramer, JunkIsTakenAsItStandsAtOnce) {
    Bytes longest(kRequestBufferSize, 0);
    longest[5] = static_cast<std::uint8_t>(kRequestBufferSize - 6);  // 506: the whole buffer
    longest[4] = static_cast<std::uint8_t>((kRequestBufferSize - 6) >> 8);
    Bytes tooLong = longest;
    tooLong[5] = static_cast<std::uint8_t>(tooLong[5] + 1);
    const Bytes protocolOne = {0, 1, 0, 1, 0, 6, 1, 3, 0, 0, 0, 1};
    const Bytes lengthOne = {0, 1, 0, 0, 0, 1, 1, 3};
    const Bytes lengthZero = {0, 1, 0, 0, 0, 0};
    const Bytes lengthMax = {0, 1, 0, 0, 0xFF, 0xFF, 1, 3};
    struct Case {
        const char* what;
        Bytes bytes;
        std::size_t taken;  // the size of the one request taken at once (0: none)
    };
    const Case cases[] = {
        {"protocol identifier not 0", protocolOne, protocolOne.size()},
        {"protocol identifier not 0, header cut short", Bytes(protocolOne.begin(), protocolOne.begin() + 4), 4},
        {"length field 1", lengthOne, lengthOne.size()},
        {"length field 0", lengthZero, lengthZero.size()},
        {"length field beyond the buffer", lengthMax, lengthMax.size()},
        {"one byte beyond the buffer", Bytes(tooLong.begin(), tooLong.begin() + 100), 100},
        {"exactly the buffer is a request", Bytes(longest.begin(), longest.begin() + 100), 0},
    };
    for (const Case& c : cases) {
        Framed run = Feed({c.bytes}, false);
        if (c.taken == 0) {
            EXPECT_TRUE(run.requests.empty()) << c.what;
            EXPECT_TRUE(run.leftWaiting) << c.what;
        } else {
            ASSERT_EQ(run.requests.size(), 1u) << c.what;
            EXPECT_EQ(run.requests[0].size(), c.taken) << c.what;
            EXPECT_FALSE(run.leftWaiting) << c.what;
        }
    }
    Framed whole = Feed({longest});
    ASSERT_EQ(whole.requests.size(), 1u);
    EXPECT_EQ(whole.requests[0].size(), kRequestBufferSize);
}

TEST(RequestFramer, PartialRequestIsTakenAsItStandsOnlyAfterItsWait) {
    RequestFramer framer(500ms);
    const Clock::time_point t0 = Clock::now();
    std::memcpy(framer.Space(), kRead.data(), 7);
    framer.Received(7, t0);
    std::uint8_t request[kRequestBufferSize];
    EXPECT_EQ(framer.NextRequest(request, t0 + 499ms), 0u);
    EXPECT_EQ(framer.PartialDeadline(), t0 + 500ms);
    EXPECT_EQ(framer.NextRequest(request, t0 + 500ms), 7u);
    EXPECT_EQ(Bytes(request, request + 7), Bytes(kRead.begin(), kRead.begin() + 7));
    EXPECT_FALSE(framer.HasPartial());
    // The stream is back in step: the next request is read from its own first byte.
    std::memcpy(framer.Space(), kRead.data(), kRead.size());
    framer.Received(kRead.size(), t0 + 600ms);
    EXPECT_EQ(framer.NextRequest(request, t0 + 600ms), kRead.size());
}

}  // namespace
