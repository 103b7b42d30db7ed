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

constexpr auto kWait = 500ms;
const Bytes kRead = {0, 1, 0, 0, 0, 6, 1, 3, 0, 10, 0, 2};
const Bytes kWrite = {0, 2, 0, 0, 0, 11, 1, 16, 0, 20, 0, 2, 4, 0x12, 0x34, 0x56, 0x78};

Bytes Join(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

Bytes Part(const Bytes& bytes, std::size_t from, std::size_t to) {
    return Bytes(bytes.begin() + static_cast<long>(from), bytes.begin() + static_cast<long>(to));
}

// A frame of the given length field (protocol 0, unit 1, the function code given, the
// rest counting up), as long as the length field says.
Bytes FrameOfLength(std::uint16_t length, std::uint8_t function = 7) {
    Bytes frame(static_cast<std::size_t>(length) + 6);
    for (std::size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<std::uint8_t>(i * 7 + 1);
    frame[2] = frame[3] = 0;
    frame[4] = static_cast<std::uint8_t>(length >> 8);
    frame[5] = static_cast<std::uint8_t>(length & 0xFF);
    frame[6] = 1;
    frame[7] = function;
    return frame;
}

// One thing that happens to a connection, at a time from the start: bytes received
// (cut into receives of at most the framer's space), or, with no bytes, a look at a
// socket found empty (the only time the wait is judged).
struct Event {
    std::chrono::milliseconds at;
    Bytes bytes;
};
Event Arrive(std::chrono::milliseconds at, Bytes bytes) { return {at, std::move(bytes)}; }
Event LookEmpty(std::chrono::milliseconds at) { return {at, {}}; }

struct Framed {
    std::vector<Bytes> requests;
    bool waiting = false;
};

// Runs the events as the session does: after each one, every request ready is taken.
Framed RunEvents(const std::vector<Event>& events) {
    RequestFramer framer(kWait);
    const Clock::time_point t0 = Clock::now();
    Framed run;
    std::uint8_t request[kRequestBufferSize];
    auto keep = [&](std::size_t size) {
        for (std::size_t i = size; i < kRequestBufferSize; ++i) EXPECT_EQ(request[i], 0) << i;
        run.requests.emplace_back(request, request + size);
    };
    for (const Event& e : events) {
        if (e.bytes.empty()) {
            if (std::size_t size = framer.TakeStale(request, t0 + e.at)) keep(size);
        }
        for (std::size_t at = 0; at < e.bytes.size();) {
            std::size_t piece = std::min(framer.SpaceSize(), e.bytes.size() - at);
            EXPECT_GT(piece, 0u) << "the buffer is full of bytes that wait";
            if (piece == 0) return run;
            std::memcpy(framer.Space(), e.bytes.data() + at, piece);
            framer.Received(piece, t0 + e.at);
            at += piece;
            while (std::size_t size = framer.NextRequest(request)) keep(size);
        }
    }
    run.waiting = framer.Waiting();
    return run;
}

// Pieces received together at the start; then, unless told not to, a look after the wait.
Framed Feed(const std::vector<Bytes>& pieces, bool lookAfterWait = true) {
    std::vector<Event> events;
    for (const Bytes& piece : pieces) events.push_back(Arrive(0ms, piece));
    if (lookAfterWait) events.push_back(LookEmpty(kWait));
    return RunEvents(events);
}

TEST(RequestFramer, ARequestSplitAnywhereIsTakenOnceWhole) {
    for (const Bytes& frame : {kRead, kWrite}) {
        for (std::size_t cut = 1; cut < frame.size(); ++cut) {
            Framed run = Feed({Part(frame, 0, cut), Part(frame, cut, frame.size())});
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
        bool waiting;
    };
    const Bytes partOfNext = Part(kWrite, 0, 5);
    const Bytes restOfNext = Part(kWrite, 5, kWrite.size());
    const Case cases[] = {
        {"two in one receive", {Join({kRead, kWrite})}, {kRead, kWrite}, false},
        {"five in one receive", {Join({kRead, kWrite, kRead, kRead, kWrite})},
         {kRead, kWrite, kRead, kRead, kWrite}, false},
        {"one and part of the next", {Join({kRead, partOfNext})}, {kRead}, true},
        {"one and part of the next, then its rest", {Join({kRead, partOfNext}), restOfNext},
         {kRead, kWrite}, false},
    };
    for (const Case& c : cases) {
        Framed run = Feed(c.pieces, false);
        EXPECT_EQ(run.requests, c.expected) << c.what;
        EXPECT_EQ(run.waiting, c.waiting) << c.what;
    }
}

TEST(RequestFramer, JunkIsTakenAsItStandsAtOnce) {
    const Bytes longest = FrameOfLength(kRequestBufferSize - 6);  // 506: the whole buffer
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
        {"protocol identifier not 0, header cut short", Part(protocolOne, 0, 4), 4},
        {"length field 1", lengthOne, lengthOne.size()},
        {"length field 0", lengthZero, lengthZero.size()},
        {"length field beyond the buffer", lengthMax, lengthMax.size()},
        {"one byte beyond the buffer", Part(FrameOfLength(507), 0, 100), 100},
        {"beyond the buffer, but no function code yet", Part(lengthMax, 0, 7), 0},
        {"exactly the buffer is a request", Part(longest, 0, 100), 0},
    };
    for (const Case& c : cases) {
        Framed run = Feed({c.bytes}, false);
        if (c.taken == 0) {
            EXPECT_TRUE(run.requests.empty()) << c.what;
            EXPECT_TRUE(run.waiting) << c.what;
        } else {
            ASSERT_EQ(run.requests.size(), 1u) << c.what;
            EXPECT_EQ(run.requests[0], Part(c.bytes, 0, c.taken)) << c.what;
        }
    }
    Framed whole = Feed({longest});
    ASSERT_EQ(whole.requests.size(), 1u);
    EXPECT_EQ(whole.requests[0], longest);
}

// A frame whose length field promises more than the buffer holds is answered once, and
// whatever its length field covers is never taken for a request, however it arrives.
TEST(RequestFramer, OverLongFrameIsTakenOnceAndItsTailPassedOver) {
    for (std::uint16_t length : {507, 508, 510, 512, 600, 4000, 65535}) {
        const Bytes frame = FrameOfLength(length);
        const std::size_t size = frame.size();
        struct Case {
            const char* what;
            std::vector<Event> events;
            std::size_t firstTaken;  // the size of the one request taken for the frame
        };
        const Case cases[] = {
            {"in one stream with the next request", {Arrive(0ms, Join({frame, kRead}))},
             kRequestBufferSize},
            {"the buffer's worth, then the tail with the next request",
             {Arrive(0ms, Part(frame, 0, 512)), Arrive(10ms, Join({Part(frame, 512, size), kRead}))},
             kRequestBufferSize},
            {"the tail in pieces and slowly, looked at in between",
             {Arrive(0ms, Part(frame, 0, 300)), LookEmpty(400ms), Arrive(400ms, Part(frame, 300, 400)),
              LookEmpty(800ms), Arrive(800ms, Part(frame, 400, size - 1)), LookEmpty(1200ms),
              Arrive(1200ms, Join({Part(frame, size - 1, size), kRead}))},
             300},
            {"its header a byte at a time",
             {Arrive(0ms, Part(frame, 0, 6)), Arrive(1ms, Part(frame, 6, 7)), Arrive(2ms, Part(frame, 7, 8)),
              Arrive(3ms, Join({Part(frame, 8, size), kRead}))},
             8},
        };
        for (const Case& c : cases) {
            Framed run = RunEvents(c.events);
            ASSERT_EQ(run.requests.size(), 2u) << length << ": " << c.what;
            EXPECT_EQ(run.requests[0], Part(frame, 0, c.firstTaken)) << length << ": " << c.what;
            EXPECT_EQ(run.requests[1], kRead) << length << ": " << c.what;
            EXPECT_FALSE(run.waiting) << length << ": " << c.what;
        }
    }
}

TEST(RequestFramer, TailThatDoesNotComeWithinTheWaitIsNoLongerPassedOver) {
    const Bytes frame = FrameOfLength(600);
    Framed run = RunEvents({Arrive(0ms, Part(frame, 0, 520)), LookEmpty(499ms)});
    EXPECT_EQ(run.requests.size(), 1u);
    EXPECT_TRUE(run.waiting) << "the tail is still due before the wait is over";

    run = RunEvents({Arrive(0ms, Part(frame, 0, 520)), LookEmpty(kWait), Arrive(900ms, kRead)});
    ASSERT_EQ(run.requests.size(), 2u);
    EXPECT_EQ(run.requests[0], Part(frame, 0, 512));
    EXPECT_EQ(run.requests[1], kRead);
    EXPECT_FALSE(run.waiting);
}

// The wait runs from the last byte, and is judged only by a look at an empty socket:
// however long the earlier requests took to answer, the rest that is there is taken.
TEST(RequestFramer, PartialRequestWaitsFromItsLastByteUntilLookedAtEmpty) {
    Bytes many;
    for (int i = 0; i < 42; ++i) many = Join({many, kRead});  // 504 bytes
    std::vector<Bytes> manyThenWrite(42, kRead);
    manyThenWrite.push_back(kWrite);
    const Bytes head = Part(kWrite, 0, 8);
    const Bytes rest = Part(kWrite, 8, kWrite.size());
    std::vector<Event> byteBySlowByte;
    for (std::size_t i = 0; i < kRead.size(); ++i) {
        auto at = std::chrono::milliseconds(400 * i);
        if (i > 0) byteBySlowByte.push_back(LookEmpty(at - 1ms));
        byteBySlowByte.push_back(Arrive(at, {kRead[i]}));
    }
    struct Case {
        const char* what;
        std::vector<Event> events;
        std::vector<Bytes> expected;
        bool waiting;
    };
    const Case cases[] = {
        {"a byte every 400 ms, looked at just before each", byteBySlowByte, {kRead}, false},
        {"looked at just before the wait is over", {Arrive(0ms, head), LookEmpty(499ms)}, {}, true},
        {"its rest received long after the wait, before any look",
         {Arrive(0ms, Join({many, head})), Arrive(3000ms, rest), LookEmpty(3000ms)},
         manyThenWrite, false},
        {"the wait moved on by a second piece",
         {Arrive(0ms, Part(head, 0, 3)), Arrive(300ms, Part(head, 3, 8)), LookEmpty(700ms),
          Arrive(700ms, rest)},
         {kWrite}, false},
        {"taken as it stands at the end of the wait, then back in step",
         {Arrive(0ms, head), LookEmpty(kWait), Arrive(600ms, kRead)}, {head, kRead}, false},
    };
    for (const Case& c : cases) {
        Framed run = RunEvents(c.events);
        EXPECT_EQ(run.requests, c.expected) << c.what;
        EXPECT_EQ(run.waiting, c.waiting) << c.what;
    }
}

}  // namespace
