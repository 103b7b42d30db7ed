#include "measure/sampler.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "fake_net_source.h"
#include "server/sampler_wiring.h"
#include "sysinfo/register_image.h"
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

// The image the sampler under test publishes its count in, read and cleared under its
// lock as the server does.
DataImage& Image() {
    static DataImage image;
    return image;
}

std::uint16_t Holding(std::uint32_t reg) {
    std::lock_guard<RankedMutex> hold(Image().lock);
    return GetHolding(Image().areas, reg);
}

std::uint32_t SampleCount() { return Holding(reg::kSampleCount) | Holding(9) << 16; }

void ClearImage() {
    std::lock_guard<RankedMutex> hold(Image().lock);
    ClearRegisterImage(Image().areas);
}

// Waits until cond holds, at most ten seconds.
template <typename Cond>
bool WaitFor(Cond cond) {
    for (int i = 0; i < 10000 && !cond(); ++i) std::this_thread::sleep_for(1ms);
    return cond();
}

// A processor that is 75 % busy: each reading gets 1000 more time, 250 more idle.
struct FakeCpu {
    static inline std::int64_t calls = 0;
    static ProcessorTimesRead Read(bool, ProcessorTimes& times) {
        ++calls;
        times = {250 * calls, 1000 * calls};
        return ProcessorTimesRead::kRead;
    }
};
const CpuUsageSource kFakeCpu = {FakeCpu::Read};

// The sampler's time for a test: the clock stands still while the thread runs, and each
// wait of the thread is noted and ends only when the test lets it (Wake), with the
// clock moved to the end of the wait (or further: Stall).
struct SteppedTime {
    static inline std::mutex lock;
    static inline std::condition_variable changed;
    static inline SamplerClock::time_point now{std::chrono::hours(1)};
    static inline std::vector<SamplerClock::time_point> waits;  // the time each wait was until
    static inline int wakesAllowed = 0;
    static inline std::chrono::milliseconds stall{0};  // how far past its end the next wait ends

    static void Reset() {
        std::lock_guard<std::mutex> hold(lock);
        waits.clear();
        wakesAllowed = 0;
        stall = 0ms;
    }
    static SamplerClock::time_point Now() {
        std::lock_guard<std::mutex> hold(lock);
        return now;
    }
    static void SleepUntil(SamplerClock::time_point until) {
        std::unique_lock<std::mutex> hold(lock);
        waits.push_back(until);
        changed.notify_all();
        changed.wait(hold, [] { return wakesAllowed > 0; });
        --wakesAllowed;
        if (now < until) now = until;
        now += stall;
        stall = 0ms;
    }
    // Ends the thread's current wait and waits until it waits again (or at most ten
    // seconds, when it does not).
    static void Wake() {
        std::unique_lock<std::mutex> hold(lock);
        std::size_t before = waits.size();
        ++wakesAllowed;
        changed.notify_all();
        changed.wait_for(hold, 10s, [before] { return waits.size() > before; });
    }
    static std::size_t Waits() {
        std::lock_guard<std::mutex> hold(lock);
        return waits.size();
    }
};

SamplerTiming Stepped(std::chrono::milliseconds period) {
    SamplerTiming timing;
    timing.period = period;
    timing.now = SteppedTime::Now;
    timing.sleepUntil = SteppedTime::SleepUntil;
    return timing;
}

// Runs the sampler on its own joinable thread for one test, writing figures.
class SamplerRun {
public:
    SamplerRun(SamplerTiming timing, SamplerFigures& figures) : figures_(figures), stepped_(timing.now == SteppedTime::Now) {
        FakeCpu::calls = 0;
        figures_.state = kSamplerCreated;
        SamplerSetup setup{timing, &kFakeNet, &kFakeCpu, RegisterImageOutputs(Image()), &figures_};
        if (stepped_) SteppedTime::Reset();
        thread_ = std::thread(QvPLC_Thread, setup);
        EXPECT_TRUE(WaitFor([this] { return figures_.state == kSamplerRunning; }));
        if (stepped_) {
            EXPECT_TRUE(WaitFor([] { return SteppedTime::Waits() >= 1; }));
        }
    }
    void Stop() {
        figures_.state = kSamplerStopRequested;
        if (stepped_) {
            std::lock_guard<std::mutex> hold(SteppedTime::lock);
            ++SteppedTime::wakesAllowed;
            SteppedTime::changed.notify_all();
        }
        thread_.join();
        EXPECT_EQ(figures_.state, kSamplerStopped);
    }
    ~SamplerRun() {
        if (thread_.joinable()) Stop();
    }

private:
    SamplerFigures& figures_;
    bool stepped_;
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

TEST(QvPLCThread, CountsAndPublishesTheLoads) {
    ScriptAdapters(3);
    FakeNet::rows[100] = {8000, 0, 0};  // busy, slow link
    FakeNet::busyIndex = 100;
    FakeNet::rows[101] = {0, 0, 0};     // link speed unknown
    FakeNet::table.pop_back();          // adapter 2 has no row: unbound
    SamplerFigures figures;
    for (auto& load : figures.adapterLoad) load = -1.0;
    ClearImage();

    SamplerRun run(Stepped(1000ms), figures);
    EXPECT_EQ(figures.adapterCount, 3);
    EXPECT_GE(figures.adapterLoad[0], 0.0) << "not reset when seeded";
    for (int i = 0; i < 3; ++i) SteppedTime::Wake();
    run.Stop();

    EXPECT_EQ(SampleCount(), 3u);
    EXPECT_EQ(figures.cpuLoad, 75);
    EXPECT_GT(figures.adapterLoad[0], 0.0);
    EXPECT_EQ(figures.adapterLoad[1], 0.0);
    EXPECT_EQ(figures.adapterLoad[2], 0.0);
    EXPECT_EQ(figures.adapterLoad[3], -1.0) << "an entry beyond the adapters was written";
}

// The thread wakes once a period, and every wake is a sample: nothing else wakes it.
TEST(QvPLCThread, WakesOncePerPeriodAndSamplesAtEveryWake) {
    ScriptAdapters(1);
    ClearImage();
    SamplerFigures figures;
    SamplerClock::time_point start = SteppedTime::Now();
    SamplerRun run(Stepped(1000ms), figures);
    std::int64_t queriesBefore = FakeCpu::calls;
    const int rowsBefore = FakeNet::rowReads;
    for (std::uint32_t wakes = 1; wakes <= 5; ++wakes) {
        SteppedTime::Wake();
        EXPECT_EQ(SampleCount(), wakes);
        EXPECT_EQ(FakeCpu::calls - queriesBefore, wakes) << "one processor-load query per sample";
        EXPECT_EQ(FakeNet::rowReads - rowsBefore, static_cast<int>(wakes))
            << "one read of the adapter's row per sample, for both directions";
    }
    run.Stop();
    ASSERT_EQ(SteppedTime::waits.size(), 6u) << "five samples, then the wait the stop ended";
    for (std::size_t k = 0; k < SteppedTime::waits.size(); ++k) {
        EXPECT_EQ(SteppedTime::waits[k] - start, static_cast<int>(k + 1) * 1000ms) << "wait " << k;
    }
    EXPECT_EQ(SampleCount(), 5u) << "no sample after the stop";
}

// A wait that ends late (a suspended process, a loaded machine) moves the next sample
// to a period after it, without samples in a burst to catch up.
TEST(QvPLCThread, AfterALateWakeTheNextSampleIsAPeriodLater) {
    ScriptAdapters(0);
    ClearImage();
    SamplerFigures figures;
    SamplerClock::time_point start = SteppedTime::Now();
    SamplerRun run(Stepped(1000ms), figures);
    SteppedTime::Wake();  // on time: at 1 s
    {
        std::lock_guard<std::mutex> hold(SteppedTime::lock);
        SteppedTime::stall = 3500ms;  // the wait until 2 s ends at 5.5 s
    }
    SteppedTime::Wake();
    SteppedTime::Wake();
    run.Stop();
    EXPECT_EQ(SampleCount(), 3u);
    const std::vector<std::chrono::milliseconds> expected = {1000ms, 2000ms, 6500ms, 7500ms};
    ASSERT_EQ(SteppedTime::waits.size(), expected.size());
    for (std::size_t k = 0; k < expected.size(); ++k) {
        EXPECT_EQ(SteppedTime::waits[k] - start, expected[k]) << "wait " << k;
    }
}

TEST(QvPLCThread, SampleCountIsOneThirtyTwoBitNumber) {
    ScriptAdapters(0);
    ClearImage();
    SamplerFigures figures;
    SamplerTiming timing;
    timing.period = 0ms;
    SamplerRun run(timing, figures);
    EXPECT_EQ(figures.adapterCount, 0);
    EXPECT_TRUE(WaitFor([] { return Holding(9) >= 1; }));
    run.Stop();
    EXPECT_GE(SampleCount(), 65536u);
    EXPECT_EQ(figures.cpuLoad, 75);
}

TEST(QvPLCThread, CountsOnAfterTheImageIsCleared) {
    ScriptAdapters(0);
    ClearImage();
    SamplerFigures figures;
    SamplerRun run(Stepped(1000ms), figures);
    SteppedTime::Wake();
    ASSERT_EQ(SampleCount(), 1u);
    ClearImage();
    EXPECT_EQ(SampleCount(), 0u);
    SteppedTime::Wake();
    EXPECT_EQ(SampleCount(), 2u) << "the full count is stored again";
}

TEST(QvPLCThread, SystemSourcesMeterEveryAdapter) {
    std::vector<std::string> adapters;
    ListNetworkAdapters(adapters);
    ClearImage();
    SamplerFigures figures;
    SamplerSetup setup;
    setup.timing.period = 1ms;
    setup.outputs = RegisterImageOutputs(Image());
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
