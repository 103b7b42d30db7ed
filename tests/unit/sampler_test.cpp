#include "measure/sampler.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "fake_net_source.h"
#include "server/sampler_wiring.h"
#include "sysinfo/register_image.h"
#include "perf_block_builder.h"
#include "sysinfo/register_map.h"

namespace {
using namespace std::chrono_literals;

void ScriptAdapters(std::size_t count) {
    FakeNet::Reset();
    for (std::size_t k = 0; k < count; ++k) {
        FakeNet::adapters.push_back("Adapter " + std::to_string(k));
        FakeNet::table.push_back({static_cast<std::uint32_t>(100 + k), FakeNet::adapters.back()});
    }
}

std::uint32_t SampleCount() { return GetHolding(reg::kSampleCount) | GetHolding(9) << 16; }

// Waits until cond holds, at most ten seconds.
template <typename Cond>
bool WaitFor(Cond cond) {
    for (int i = 0; i < 10000 && !cond(); ++i) std::this_thread::sleep_for(1ms);
    return cond();
}

// A processor that is 75 % busy: each query gets 1000 more time, 250 more idle.
struct FakeCpu {
    static inline std::vector<std::uint8_t> block;
    static inline std::int64_t calls = 0;
    static OsClass Class() { return OsClass::kNt5OrLater; }
    static PerfBlockView Data(std::uint32_t) {
        ++calls;
        block = BuildPerfBlock(1000 * calls, {{238, {6}, false, {}, {{u"_Total", {250 * calls}}}}});
        return ViewOf(block);
    }
    static int Enable() { return 1; }
};
const CpuUsageSource kFakeCpu = {FakeCpu::Class, FakeCpu::Data, FakeCpu::Enable};

// Runs the sampler on its own joinable thread for one test, writing figures.
class SamplerRun {
public:
    SamplerRun(SamplerTiming timing, SamplerFigures& figures) : figures_(figures) {
        FakeCpu::calls = 0;
        figures_.state = kSamplerCreated;
        SamplerSetup setup{timing, &kFakeNet, &kFakeCpu, RegisterImageOutputs(), &figures_};
        thread_ = std::thread(QvPLC_Thread, setup);
        EXPECT_TRUE(WaitFor([this] { return figures_.state == kSamplerRunning; }));
    }
    void Stop() {
        figures_.state = kSamplerStopRequested;
        thread_.join();
        EXPECT_EQ(figures_.state, kSamplerStopped);
    }
    ~SamplerRun() {
        if (thread_.joinable()) Stop();
    }

private:
    SamplerFigures& figures_;
    std::thread thread_;
};
}  // namespace

TEST(EnumerateAdapters, BindsTheFirstThirtyTwoInListOrder) {
    struct Case {
        AdapterListResult result;
        std::size_t listed;
        int count;
    };
    const Case cases[] = {
        {AdapterListResult::kListed, 0, 0},
        {AdapterListResult::kListed, 3, 3},
        {AdapterListResult::kListed, 40, 32},
        {AdapterListResult::kReadFailed, 3, 0},
        {AdapterListResult::kOutOfMemory, 3, -1},
    };
    for (const Case& c : cases) {
        ScriptAdapters(c.listed);
        FakeNet::listResult = c.result;
        std::vector<InterfaceMeter> table;
        for (int k = 0; k < kMaxAdapters; ++k) table.emplace_back(kFakeNet);
        EXPECT_EQ(EnumerateAdapters(table), c.count) << c.listed;
        for (int k = 0; k < kMaxAdapters; ++k) {
            std::uint32_t expected = k < c.count ? 100 + k : 0;
            EXPECT_EQ(table[k].InterfaceIndex(), expected) << c.listed << " meter " << k;
        }
    }
}

TEST(BindInterface, LastExactlyMatchingRowWins) {
    struct Case {
        const char* description;
        bool tableReadable;
        std::uint32_t index;
    };
    const Case cases[] = {
        {"Net A", true, 9},      // rows 7 and 9 both match
        {"Net B", true, 8},
        {"net a", true, 0},      // case counts
        {"Net", true, 0},        // whole description only
        {"Net A", false, 0},     // table unreadable: stays unbound
    };
    for (const Case& c : cases) {
        FakeNet::Reset();
        FakeNet::table = {{7, "Net A"}, {8, "Net B"}, {9, "Net A"}};
        FakeNet::tableReadable = c.tableReadable;
        InterfaceMeter meter(kFakeNet);
        BindInterface(c.description, meter);
        EXPECT_EQ(meter.InterfaceIndex(), c.index) << c.description << " " << c.tableReadable;
    }
}

TEST(AdapterLoadPercent, BothDirectionsAgainstTheLinkSpeed) {
    struct Case {
        std::uint64_t in, out, speed;
        double load;
    };
    const Case cases[] = {
        {12500000, 12500000, 100000000, 200.0},  // full speed both ways: not capped
        {1250000, 0, 100000000, 10.0},
        {0, 625000, 10000000, 50.0},
        {1000, 1000, 0, 0.0},
        {0xFFFFFFFFu, 0xFFFFFFFFu, 1, 2.0 * 4294967295.0 * 800.0},  // no 32-bit overflow
        {1200000000, 0, 10000000000u, 96.0},                         // a speed past 32 bits
    };
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(AdapterLoadPercent(c.in, c.out, c.speed), c.load) << c.in << " " << c.out;
    }
}

// One second of traffic through a meter, as the sampler measures it, on links up to
// 100 Gbit/s: their speeds and a second's octets need more than 32 bits.
TEST(AdapterLoadPercent, MeteredLoadOnFastLinks) {
    constexpr std::uint64_t G = 1000000000;
    struct Case {
        std::uint64_t speed;        // bit/s
        std::uint64_t inBits, outBits;  // sent in one second
        unsigned counterBits;
        double load;
    };
    const Case cases[] = {
        {1 * G, 500000000, 250000000, 32, 75.0},
        {10 * G, 9600000000, 0, 64, 96.0},            // was 223 with the speed cut to 32 bits
        {10 * G, 6400000000, 6400000000, 64, 128.0},  // 12.8 Gbit/s on a full-duplex link
        {10 * G, 2000000000, 0, 32, 20.0},            // a 32-bit counter that wraps meanwhile
        {40 * G, 36 * G, 36 * G, 64, 180.0},
        {100 * G, 100 * G, 100 * G, 64, 200.0},
        {100 * G, 1000000000, 0, 64, 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.speed / G) + " Gbit/s, " + std::to_string(c.counterBits) + "-bit counters");
        FakeNet::Reset();
        const std::uint64_t start = 4294000000u;  // close below 2^32
        FakeNet::rows[3] = {c.speed, start, start, c.counterBits};
        InterfaceMeter meter(kFakeNet);
        meter.SetInterfaceIndex(3);
        meter.Seed();
        EXPECT_EQ(meter.LinkSpeed(), c.speed);
        FakeNet::now += 1000000;  // one second
        std::uint64_t mask = c.counterBits == 64 ? ~std::uint64_t{0} : 0xFFFFFFFFu;
        FakeNet::rows[3] = {c.speed, (start + c.inBits / 8) & mask, (start + c.outBits / 8) & mask,
                            c.counterBits};
        std::uint64_t in = meter.GetInRate();
        std::uint64_t out = meter.GetOutRate();
        EXPECT_EQ(in, c.inBits / 8);
        EXPECT_EQ(out, c.outBits / 8);
        EXPECT_DOUBLE_EQ(AdapterLoadPercent(in, out, meter.LinkSpeed()), c.load);
    }
}

TEST(QvPLCThread, BeatsCountsAndPublishesTheLoads) {
    ScriptAdapters(3);
    FakeNet::rows[100] = {8000, 0, 0};  // busy, slow link
    FakeNet::busyIndex = 100;
    FakeNet::rows[101] = {0, 0, 0};     // link speed unknown
    FakeNet::table.pop_back();          // adapter 2 has no row: unbound
    SamplerFigures figures;
    for (auto& load : figures.adapterLoad) load = -1.0;
    ClearRegisterImage();
    SetHolding(reg::kHeartbeat, 65530);

    SamplerRun run({1ms, 10}, figures);
    EXPECT_EQ(figures.adapterCount, 3);
    EXPECT_GE(figures.adapterLoad[0], 0.0) << "not reset when seeded";
    EXPECT_TRUE(WaitFor([] { return SampleCount() >= 3; }));
    run.Stop();

    std::uint32_t ticks = static_cast<std::uint16_t>(GetHolding(reg::kHeartbeat) - 65530);
    EXPECT_GE(ticks, 30u);
    EXPECT_LT(GetHolding(reg::kHeartbeat), 65530) << "heartbeat did not wrap";
    EXPECT_EQ(SampleCount(), ticks / 10) << "one sample every tenth tick";
    EXPECT_EQ(figures.cpuLoad, 75);
    EXPECT_GT(figures.adapterLoad[0], 0.0);
    EXPECT_EQ(figures.adapterLoad[1], 0.0);
    EXPECT_EQ(figures.adapterLoad[2], 0.0);
    EXPECT_EQ(figures.adapterLoad[3], -1.0) << "an entry beyond the adapters was written";
}

TEST(QvPLCThread, SampleCountIsOneThirtyTwoBitNumber) {
    ScriptAdapters(0);
    ClearRegisterImage();
    SamplerFigures figures;
    SamplerRun run({0ms, 1}, figures);
    EXPECT_EQ(figures.adapterCount, 0);
    EXPECT_TRUE(WaitFor([] { return GetHolding(9) >= 1; }));
    run.Stop();
    // One sample per tick, so the heartbeat is the sample count's low half.
    EXPECT_GE(SampleCount(), 65536u);
    EXPECT_EQ(GetHolding(reg::kHeartbeat), SampleCount() & 0xFFFF);
    EXPECT_EQ(figures.cpuLoad, 75);
}

TEST(QvPLCThread, CountsOnAfterTheImageIsCleared) {
    ScriptAdapters(0);
    ClearRegisterImage();
    SamplerFigures figures;
    SamplerRun run({1ms, 500}, figures);
    ASSERT_TRUE(WaitFor([] { return SampleCount() == 1; }));
    ClearRegisterImage();
    EXPECT_EQ(SampleCount(), 0u);
    EXPECT_LT(GetHolding(reg::kHeartbeat), 500);
    ASSERT_TRUE(WaitFor([] { return SampleCount() != 0; }));
    EXPECT_EQ(SampleCount(), 2u) << "the full count is stored again";
}

TEST(QvPLCThread, SystemSourcesMeterEveryAdapter) {
    std::vector<std::string> adapters;
    ListNetworkAdapters(adapters);
    ClearRegisterImage();
    SamplerFigures figures;
    SamplerSetup setup;
    setup.timing = {1ms, 10};
    setup.outputs = RegisterImageOutputs();
    setup.figures = &figures;
    std::thread sampler(QvPLC_Thread, setup);
    ASSERT_TRUE(WaitFor([&] { return figures.state == kSamplerRunning; }));
    EXPECT_EQ(figures.adapterCount, static_cast<int>(std::min<std::size_t>(adapters.size(), 32)));
    EXPECT_TRUE(WaitFor([] { return SampleCount() >= 2; }));
    figures.state = kSamplerStopRequested;
    sampler.join();
    EXPECT_GE(figures.cpuLoad, 0);
    EXPECT_LE(figures.cpuLoad, 100);
    for (int k = 0; k < figures.adapterCount; ++k) {
        EXPECT_GE(figures.adapterLoad[k], 0.0) << adapters[k];
    }
}
