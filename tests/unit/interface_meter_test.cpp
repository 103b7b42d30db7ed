#include "measure/interface_meter.h"

#include <gtest/gtest.h>

#include "fake_net_source.h"

TEST(AddSample, WeightsTheNewestEightSamples) {
    struct Case {
        const char* what;
        std::vector<RateSample> samples;
        std::uint64_t rate;
    };
    std::vector<RateSample> nine;
    for (std::uint32_t i = 1; i <= 9; ++i) nine.push_back({i * 100, 1000});
    const Case cases[] = {
        {"one sample", {{5000, 1000}}, 5000},
        {"two samples, newer weighs double", {{1000, 1000}, {2000, 1000}}, 1666},
        // Only 200..900 count, weighted 1..8: 8 x 24000 x 1000 / (36 x 8000).
        {"the oldest of nine is dropped", nine, 666},
        {"lengths are averaged plainly", {{1000, 500}, {1000, 1500}}, 1000},
        {"a zero length counts as 1 ms", {{10, 0}}, 10000},
        {"no overflow at the largest counts", {{0xFFFFFFFFu, 1}}, 4294967295000ull},
        {"a sample holds at most 2^44 bytes", {{~0ull, 1000}}, InterfaceMeter::kMaxSampleBytes},
        {"eight of the largest samples still average right",
         std::vector<RateSample>(8, {~0ull, 1}), InterfaceMeter::kMaxSampleBytes * 1000},
    };
    for (const Case& c : cases) {
        SampleWindow window;
        std::uint64_t rate = 0;
        for (const RateSample& s : c.samples) {
            rate = InterfaceMeter::AddSample(window, s.bytes, s.milliseconds);
        }
        EXPECT_EQ(rate, c.rate) << c.what;
        EXPECT_LE(window.count, SampleWindow::kCapacity) << c.what;
    }
}

TEST(InterfaceMeter, RatesFromOctetCountersAndTheClock) {
    struct Step {
        std::int64_t advanceMicros;
        bool rowThere;
        std::uint32_t in, out;
        std::uint32_t inRate, outRate;
    };
    struct Case {
        const char* what;
        bool seededRow;
        std::uint32_t seedIn, seedOut;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        {"first sample counts from the seeding read over the time since construction",
         true, 1000, 2000, {{1000000, true, 6000, 2500, 5000, 500}}},
        {"a counter that wrapped past zero",
         true, 4294967290u, 0, {{1000000, true, 10, 0, 16, 0}}},
        {"less than half a millisecond counts as 1 ms",
         true, 0, 0, {{400, true, 5, 7, 5000, 7000}}},
        {"rounded to whole milliseconds",
         true, 0, 0, {{1999600, true, 3998, 0, 1999, 0}}},
        {"smoothed over the samples",
         true, 0, 0, {{1000000, true, 1000, 0, 1000, 0}, {1000000, true, 3000, 0, 1666, 0}}},
        {"unbound adapter reads 0",
         false, 0, 0, {{1000000, false, 0, 0, 0, 0}, {1000000, false, 0, 0, 0, 0}}},
        {"a vanished interface reads 0 and counts afresh when it returns",
         true, 100, 100,
         {{1000000, true, 1100, 1100, 1000, 1000},
          {1000000, false, 0, 0, 333, 333},     // (1 x 1000 + 2 x 0) x 2 x 1000 / (3 x 2000)
          {1000000, true, 50, 50, 166, 166},    // 0 bytes: the new counter is the reference
          {1000000, true, 1050, 1050, 500, 500}}},
    };
    // Each direction on its own, and both from one read of the row.
    for (bool together : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(together ? "both directions at once" : "one direction at a time");
            FakeNet::Reset();
            FakeNet::now = 5000000;
            if (c.seededRow) FakeNet::rows[7] = {100000000, c.seedIn, c.seedOut};
            InterfaceMeter meter(kFakeNet);
            meter.SetInterfaceIndex(7);
            meter.Seed();
            EXPECT_EQ(meter.LinkSpeed(), c.seededRow ? 100000000u : 0u) << c.what;
            for (const Step& s : c.steps) {
                FakeNet::now += s.advanceMicros;
                FakeNet::rows.erase(7);
                if (s.rowThere) FakeNet::rows[7] = {100000000, s.in, s.out};
                if (together) {
                    InterfaceMeter::Rates rates = meter.GetRates();
                    EXPECT_EQ(rates.in, s.inRate) << c.what;
                    EXPECT_EQ(rates.out, s.outRate) << c.what;
                } else {
                    EXPECT_EQ(meter.GetInRate(), s.inRate) << c.what;
                    EXPECT_EQ(meter.GetOutRate(), s.outRate) << c.what;
                }
            }
        }
    }
}

// Counters as wide as the system keeps them: a 64-bit one counts past 2^32 and never
// wraps, so when it goes back it has started again.
TEST(InterfaceMeter, WideCountersCountPast32Bits) {
    struct Step {
        std::uint64_t octets;
        unsigned counterBits;
        std::uint64_t rate;  // over one second each
    };
    struct Case {
        const char* what;
        std::uint64_t seed;
        unsigned seedBits;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        {"5 GB in a second", 4294967290u, 64, {{4294967290u + 5000000000u, 64, 5000000000u}}},
        {"the same octets in a 32-bit counter wrap at 2^32", 4294967290u, 32,
         {{(4294967290u + 5000000000u) & 0xFFFFFFFFu, 32, 705032704u}}},
        {"a 64-bit counter that went back counts nothing and is the new reference",
         1000000, 64, {{500, 64, 0}, {1500, 64, 666}}},  // 2 x (1 x 0 + 2 x 1000) x 1000 / (3 x 2000)
        {"counters of another width start afresh", 1000, 32, {{5000, 64, 0}, {7000, 64, 1333}}},
    };
    for (const Case& c : cases) {
        FakeNet::Reset();
        FakeNet::rows[4] = {1000000000, c.seed, c.seed, c.seedBits};
        InterfaceMeter meter(kFakeNet);
        meter.SetInterfaceIndex(4);
        meter.Seed();
        for (const Step& s : c.steps) {
            FakeNet::now += 1000000;
            FakeNet::rows[4] = {1000000000, s.octets, s.octets, s.counterBits};
            EXPECT_EQ(meter.GetInRate(), s.rate) << c.what;
            EXPECT_EQ(meter.GetOutRate(), s.rate) << c.what;
        }
    }
}
