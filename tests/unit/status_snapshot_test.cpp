// The status snapshot on a chosen clock, memory status, loads, local address, processor
// record and driver library.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "debug_screen_probe.h"
#include "fake_steady_clock.h"
#include "measure/cpu_info.h"
#include "measure/sampler.h"
#include "measure/winring0.h"
#include "sysinfo/register_image.h"
#include "register_text.h"
#include "server/metrics_snapshot.h"
#include "sysinfo/register_map.h"
#include "sysinfo/system_info.h"

namespace {

using namespace std::chrono_literals;

// The fakes below are plain functions and can hold no state of their own, so what they answer and
// how often they were asked is kept here. A test sets the answers before a refresh and reads the
// counters after it.
struct FakeReadings {
    LocalTime now{2009, 3, 7, 14, 5, 9, 0};
    bool memoryOk = true;
    std::uint32_t totalMb = 4096, availableMb = 1024;
    int memoryReads = 0;
    std::atomic<bool> clockRead{false};
    std::uint32_t msrLow = 0;
    bool msrOk = true;
    int msrReads = 0;
};
// Set by the fixture's SetUp to its own readings and cleared again by TearDown. A fake called
// outside a running StatusSnapshot test would go through a null pointer.
FakeReadings* Fake = nullptr;

LocalTime FakeClock() {
    Fake->clockRead = true;
    return Fake->now;
}
// The call is counted before it can fail, so a failed read counts too. On failure both outputs
// stay as the caller left them.
bool FakeMemory(std::uint32_t* totalMb, std::uint32_t* availableMb) {
    ++Fake->memoryReads;
    if (!Fake->memoryOk) return false;
    *totalMb = Fake->totalMb;
    *availableMb = Fake->availableMb;
    return true;
}
// For the board functions 0 is success and another number is the fault's status. This library is
// ready and gives 1 for every value, but refuses every text with status 3.
std::uint32_t BoardReady() { return 0; }
std::uint32_t BoardValue(std::uint32_t, std::uint32_t* value) {
    *value = 1;
    return 0;
}
std::uint32_t BoardText(std::uint32_t, char*, std::uint32_t*) { return 3; }
const BoardLibrary kBoard{BoardReady, BoardValue, BoardText};
std::uint32_t BoardNotReady() { return 5; }
// Differs from kBoard in its first function alone, so a different result in a test comes from the
// ready status and not from the values.
const BoardLibrary kBoardNotReady{BoardNotReady, BoardValue, BoardText};
const BoardLibrary& FakeBoard() { return kBoard; }

// Here nonzero is success, the opposite of the board functions. An index other than 0x1B1 is
// answered like a failed read, so asking for the wrong register shows up as 0xFFFF in register
// 100.
int TESK_LIBCALL FakeRdmsr(std::uint32_t index, std::uint32_t* low, std::uint32_t* high) {
    ++Fake->msrReads;
    if (index != 0x1B1 || !Fake->msrOk) return 0;
    *low = Fake->msrLow;
    *high = 0;
    return 1;
}

// Put into a register before a refresh: finding it afterwards shows that the refresh did not write
// there. It must therefore differ from every value that a case expects to be written.
constexpr std::uint16_t kUntouched = 0xA5A5;

// The snapshot reads everything through sources_, from the fixture's own readings.
class StatusSnapshot : public ::testing::Test {
protected:
    DataImage data_;
    // Another name for the areas inside data_, so both show the same registers. SnapshotRegisters
    // takes data_ whole, while the refresh and the checks work on the areas.
    RegisterImageAreas& image_ = data_.areas;

    void SetUp() override {
        Fake = &readings_;
        driver_.Rdmsr = FakeRdmsr;
        ClearRegisterImage(image_);
    }
    void TearDown() override { Fake = nullptr; }

    FakeReadings readings_;
    SamplerFigures figures_;
    char address_[kLocalAddressSize] = {};
    CpuInfoRecord cpu_;
    WinRing0Api driver_;  // bound to the fake register reads; ready when sources_ names it
    // Readings are kept for no time here: every refresh reads its sources anew.
    SessionFigures sessions_;
    LiveStatus live_{FakeSteadyClock::Now, 0ms};
    FillMemory fill_;  // the latest fill found the board library ready
    // Holds pointers to the members above, so a test changes a figure in place and the next
    // refresh sees it. A copy of sources_ still shares all of them except the pointers that the
    // test replaces in the copy.
    StatusSources sources_{.clock = FakeClock, .memoryMb = FakeMemory, .board = FakeBoard,
                           .figures = &figures_, .lastLocalAddress = address_, .cpu = &cpu_,
                           .driver = nullptr, .live = &live_, .sessions = &sessions_, .fill = &fill_};
};

}  // namespace

// The first value of each pair goes into the high byte, and the year is counted from 2000: March
// 2009 is 9 * 256 + 3 = 0x0903, and 2099 gives 99 = 0x63. The 7th at 14 h is 0x070E. The last
// field of the time, 999 in the third case, is not published.
TEST_F(StatusSnapshot, DateAndTimeArePackedAsBytePairs) {
    struct Case {
        LocalTime now;
        std::uint16_t yearMonth, dayHour, minuteSecond;
    };
    const Case cases[] = {
        {{2009, 3, 7, 14, 5, 9, 0}, 0x0903, 0x070E, 0x0509},
        {{2000, 1, 1, 0, 0, 0, 0}, 0x0001, 0x0100, 0x0000},
        {{2099, 12, 31, 23, 59, 59, 999}, 0x630C, 0x1F17, 0x3B3B},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.now.year);
        readings_.now = c.now;
        UpdateSystemStatus(image_, sources_);
        EXPECT_EQ(GetHolding(image_, 2), c.yearMonth);
        EXPECT_EQ(GetHolding(image_, 3), c.dayHour);
        EXPECT_EQ(GetHolding(image_, 4), c.minuteSecond);
    }
}

// Register 5 is the memory load in percent times 256, plus the processor load. With 1024 of 4096
// MB available the load is 3072 * 100 / 4096 = 75, so the register holds 75 * 256 + 37 = 19237.
// With 1 of 3 MB available, 66.67 becomes 66.
TEST_F(StatusSnapshot, MemoryAndProcessorLoadShareRegisterFive) {
    struct Case {
        const char* name;
        bool memoryOk;
        std::uint32_t totalMb, availableMb;
        int cpuLoad;
        std::uint16_t reg5, reg10;
    };
    // The sum is not split into guarded bytes: a processor load of -1 borrows from the high byte,
    // and 75 * 256 - 1 = 19199 reads as 74 and 255. Memory without a usable load puts 0xFF in the
    // high byte and leaves the processor load intact. Register 10 keeps the low 16 bits, so 70000
    // MB shows as 4464.
    const Case cases[] = {
        {"75 % memory, 37 % processor", true, 4096, 1024, 37, 75 * 256 + 37, 1024},
        {"load is truncated", true, 3, 1, 100, 66 * 256 + 100, 1},
        {"nothing in use", true, 2048, 2048, 0, 0, 2048},
        {"more available than in all: no load", true, 1024, 4096, 37, 0xFF * 256 + 37, 4096},
        {"more than 65535 MB available", true, 200000, 70000, 5, 65 * 256 + 5, 70000 & 0xFFFF},
        {"a negative processor load is added as it is", true, 4096, 1024, -1, 75 * 256 - 1, 1024},
        {"memory status unreadable", false, 0, 0, 37, 0xFF * 256 + 37, 0xFFFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        readings_.memoryOk = c.memoryOk;
        readings_.totalMb = c.totalMb;
        readings_.availableMb = c.availableMb;
        figures_.cpuLoad = c.cpuLoad;
        UpdateSystemStatus(image_, sources_);
        EXPECT_EQ(GetHolding(image_, 5), c.reg5);
        EXPECT_EQ(GetHolding(image_, 10), c.reg10);
    }
}

// A scrape publishes the memory reading that registers 5 and 10 were just made from, not
// one of its own that a register read could disagree with, and whether the latest fill
// found the board library ready.
TEST_F(StatusSnapshot, MetricsTakeTheReadingBehindTheRegisters) {
    struct Case {
        const char* name;
        bool memoryOk;
        std::uint32_t availableMb;
        std::uint32_t boardLibStatus;
    };
    const Case cases[] = {
        {"a reading past 16 bits", true, 70000, 0},
        {"memory status unreadable", false, 0, 0},
        {"board library not ready", true, 1024, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        readings_.memoryOk = c.memoryOk;
        readings_.totalMb = 100000;
        readings_.availableMb = c.availableMb;
        // Set back for each case, because the check below wants the reads of this one snapshot and
        // not a running total.
        readings_.memoryReads = 0;
        // sources_.board still names the ready library, so the last case passes only when
        // boardReady comes from this stored status and not from asking the library again.
        fill_.boardLibStatus = c.boardLibStatus;
        auto snapshot = std::make_unique<MetricsSnapshot>();
        SnapshotRegisters(data_, sources_, *snapshot);
        EXPECT_EQ(readings_.memoryReads, 1) << "the memory status read once per scrape";
        EXPECT_EQ(snapshot->memoryRead, c.memoryOk);
        // The register and the snapshot differ on purpose: 70000 MB is 4464 in the register but
        // whole in availableMb. A failed read is 0xFFFF in the register and 0 in the snapshot,
        // where memoryRead tells it from a real 0.
        EXPECT_EQ(snapshot->holding[10], c.memoryOk ? (c.availableMb & 0xFFFF) : 0xFFFF);
        EXPECT_EQ(snapshot->availableMb, c.memoryOk ? c.availableMb : 0);
        EXPECT_EQ(snapshot->totalMb, c.memoryOk ? 100000u : 0u);
        EXPECT_EQ(snapshot->boardReady, c.boardLibStatus == 0);
    }
}

TEST_F(StatusSnapshot, NetworkLoadOfUpToFourAdapters) {
    struct Case {
        const char* name;
        int count;
        std::vector<double> loads;  // entries past count are left-over values
        std::uint16_t reg6, reg7;   // kUntouched: not written
    };
    // The limits must be applied before a load is cut to a byte: 263.9 would otherwise wrap to 7,
    // and 1e300 fits no integer type at all. NaN needs care of its own, since it compares false
    // with both limits; it is published as 0.
    const Case cases[] = {
        {"none metered", 0, {40.0, 40.0}, kUntouched, kUntouched},
        {"list unreadable", -1, {40.0}, kUntouched, kUntouched},
        {"one", 1, {12.9, 40.0}, 0x0C00, kUntouched},
        {"two", 2, {12.9, 3.2}, 0x0C03, kUntouched},
        {"three", 3, {12.9, 3.2, 99.99, 40.0}, 0x0C03, 0x6300},
        {"six: only the first four", 6, {1.5, 2.5, 3.5, 4.5, 5.5, 6.5}, 0x0102, 0x0304},
        {"loads above 255 are held at 255", 4, {263.9, 255.0, 298.0, 1e300}, 0xFFFF, 0xFFFF},
        {"the highest load below that stays", 2, {254.99, 200.0}, 0xFEC8, kUntouched},
        {"no load below 0", 2, {-3.0, std::nan("")}, 0x0000, kUntouched},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetHolding(image_, 6, kUntouched);
        SetHolding(image_, 7, kUntouched);
        // Every slot is rewritten, so no load carries over from the case before. Loads listed past
        // the count stay in place as stale values, and publishing one would change a register that
        // the case checks.
        for (int k = 0; k < kMaxAdapters; ++k) {
            figures_.adapterLoad[k] = k < static_cast<int>(c.loads.size()) ? c.loads[k] : 0.0;
        }
        figures_.adapterCount = c.count;
        UpdateSystemStatus(image_, sources_);
        EXPECT_EQ(GetHolding(image_, 6), c.reg6);
        EXPECT_EQ(GetHolding(image_, 7), c.reg7);
    }
}

TEST_F(StatusSnapshot, LocalAddressIsTheLatestOneOnly) {
    struct Case {
        std::string address;
        std::string published;
    };
    const Case cases[] = {
        {"192.168.100.200", "192.168.100.200"},
        {"10.0.0.1", "10.0.0.1"},
        {"", ""},
        {std::string(sizeof(address_), '9'), std::string(sizeof(address_), '9')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        // The copy below brings no terminating zero, so the zeros must already be there. Without
        // this step the tail of the previous address would follow a shorter one in the source
        // itself.
        std::memset(address_, 0, sizeof(address_));
        // The last case fills the whole buffer with no terminating zero.
        std::memcpy(address_, c.address.data(), c.address.size());
        UpdateSystemStatus(image_, sources_);
        EXPECT_EQ(FieldBytes(image_, 11, 16), Padded(c.published, 16));
    }
}

// Counts are cut to 16 bits and not held at the top: 0x12345 becomes 0x2345, and 0x10000 becomes
// 0, which reads the same as no refusal at all.
TEST_F(StatusSnapshot, SessionFiguresAreRegisters27To29) {
    struct Case {
        const char* name;
        std::uint32_t open, closed, refused;
        std::uint16_t reg27, reg28, reg29;
    };
    const Case cases[] = {
        {"none yet", 0, 0, 0, 0, 0, 0},
        {"a full table", 32, 5, 2, 32, 5, 2},
        {"counts past 16 bits keep their low 16", 1, 0x12345, 0x10000, 1, 0x2345, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sessions_.open = c.open;
        sessions_.closedToMakeRoom = c.closed;
        sessions_.refused = c.refused;
        UpdateSystemStatus(image_, sources_);
        EXPECT_EQ(GetHolding(image_, 27), c.reg27);
        EXPECT_EQ(GetHolding(image_, 28), c.reg28);
        EXPECT_EQ(GetHolding(image_, 29), c.reg29);
    }
    // Without a server the registers are not written.
    for (std::uint32_t r = 27; r <= 29; ++r) SetHolding(image_, r, kUntouched);
    // Only the sessions pointer differs from the refreshes above, so it alone explains why the
    // markers survive.
    StatusSources noServer = sources_;
    noServer.sessions = nullptr;
    UpdateSystemStatus(image_, noServer);
    for (std::uint32_t r = 27; r <= 29; ++r) EXPECT_EQ(GetHolding(image_, r), kUntouched) << r;
}

// Register 100 is the limit minus the readout in bits 16 to 22: 100 - 42 = 58. A readout above the
// limit goes negative and is kept in two's complement, so 90 - 95 = -5 is 0xFFFB. The limit
// follows from the processor record: model 23 gives 100 here, and model 15 with stepping 6 gives
// 90.
TEST_F(StatusSnapshot, PackageTemperatureIsLimitMinusReadout) {
    struct Case {
        const char* name;
        std::int32_t maxStdLeaf, packageThermal, model, stepping, generation;
        bool ready, msrOk;
        std::uint32_t readout;
        std::uint16_t reg100;
        const char* trace;
    };
    // The trace shows the verdict, then the highest leaf, the thermal flag and the generation it
    // was made from. Three cases spoil one of these each and turn the verdict to 0. A missing
    // driver or a failed read leaves it at 1 and costs only the temperature, which becomes 0xFFFF.
    const Case cases[] = {
        {"limit 100, readout 42", 11, 1, 23, 0, 2, true, true, 42, 58, "1 (11, 1, 2)"},
        {"limit 90, readout 95", 11, 1, 15, 6, 2, true, true, 95, 0xFFFB, "1 (11, 1, 2)"},
        {"leaf 6 is the highest", 6, 1, 23, 0, 2, true, true, 42, 0xFFFF, "0 (6, 1, 2)"},
        {"no package thermal flag", 11, 0, 23, 0, 2, true, true, 42, 0xFFFF, "0 (11, 0, 2)"},
        {"generation not recognised", 11, 1, 99, 0, 0, true, true, 42, 0xFFFF, "0 (11, 1, 0)"},
        {"driver library not ready", 11, 1, 23, 0, 2, false, true, 42, 0xFFFF, "1 (11, 1, 2)"},
        {"register read fails", 11, 1, 23, 0, 2, true, false, 42, 0xFFFF, "1 (11, 1, 2)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The traces are compared as a whole list, so each case opens its own viewer before the
        // refresh and sees no lines of an earlier case.
        DebugScreenProbe viewer;
        ASSERT_TRUE(viewer.open());
        cpu_.maxStdLeaf = c.maxStdLeaf;
        cpu_.packageThermal = c.packageThermal;
        cpu_.family = 6;
        cpu_.model = c.model;
        cpu_.stepping = c.stepping;
        cpu_.generation = c.generation;
        sources_.driver = c.ready ? &driver_ : nullptr;
        readings_.msrOk = c.msrOk;
        // Bit 23 and the low half lie outside the readout and must not count.
        readings_.msrLow = 0x00800000u | (c.readout << 16) | 0x1234u;
        readings_.msrReads = 0;

        UpdateSystemStatus(image_, sources_);

        EXPECT_EQ(GetHolding(image_, 100), c.reg100);
        EXPECT_EQ(Traces(viewer), (std::vector<std::string>{
                                      "<", std::string("\r\n IsSupportPackageTemperature = ") + c.trace,
                                      ">"}));
        // The first character of the expected trace doubles as the expected verdict. The register
        // may be read only on a supported processor with a driver present; a read that fails still
        // counts as one, since the fake counts before it answers.
        bool supported = c.trace[0] == '1';
        EXPECT_EQ(readings_.msrReads, supported && c.ready ? 1 : 0) << "register read when it may not be";
    }
}

// The status travels from ReadBoardInfo to the refresh through fill_, carried by the test.
// sources_.board names the ready library throughout, so a refresh that asked it directly would not
// leave the not-ready values: 0xFFFF in registers 30 to 42 and 50 to 54, and 0 in 43 to 49.
TEST_F(StatusSnapshot, BoardMonitorFollowsTheLatestFillStatus) {
    fill_.boardLibStatus = ReadBoardInfo(image_, kBoardNotReady);
    UpdateSystemStatus(image_, sources_);
    for (std::uint32_t r = 30; r <= 54; ++r) {
        EXPECT_EQ(GetHolding(image_, r), (r <= 42 || r >= 50) ? 0xFFFF : 0) << r;
    }
    // The same image is filled again without clearing, so the 0xFFFF of the first half must give
    // way to the 1 that BoardValue returns.
    fill_.boardLibStatus = ReadBoardInfo(image_, kBoard);
    UpdateSystemStatus(image_, sources_);
    EXPECT_EQ(GetHolding(image_, 30), 1);
    EXPECT_EQ(GetHolding(image_, 54), 1);
}

// A master polling many times a second costs a memory-status read and a register read
// a quarter of a second, not one per request; one polling once a second gets new ones
// every time. The heartbeat is counted from the same clock at every refresh.
TEST_F(StatusSnapshot, MemoryAndTemperatureAreReadAgainAfterAQuarterSecond) {
    cpu_ = CpuInfoRecord{};
    cpu_.maxStdLeaf = 11;
    cpu_.packageThermal = 1;
    cpu_.family = 6;
    cpu_.model = 23;  // limit 100
    cpu_.generation = 2;
    // Takes the default time for keeping readings. The fixture's live_ keeps them for 0 ms and
    // would read the sources at every step.
    LiveStatus kept(FakeSteadyClock::Now);
    StatusSources sources = sources_;
    sources.driver = &driver_;
    sources.live = &kept;
    struct Step {
        std::chrono::milliseconds advance;
        std::uint32_t availableMb, readout;  // what the sources give from now on
        std::uint16_t reg10, reg100, reg1;
        int reads;  // of each source, so far
    };
    // The first readings still stand at 249 ms, although the sources changed at 100 ms, and are
    // replaced at exactly 250 ms. Register 1 counts whole tenths of a second and moves on while
    // they are kept: 100 ms gives 1, 250 ms gives 2 and 1250 ms gives 12. With the limit at 100, a
    // readout of 40 gives 60.
    const Step steps[] = {
        {0ms, 1024, 42, 1024, 58, 0, 1},
        {100ms, 2000, 40, 1024, 58, 1, 1},
        {149ms, 2000, 40, 1024, 58, 2, 1},
        {1ms, 2000, 40, 2000, 60, 2, 2},
        {1000ms, 3000, 30, 3000, 70, 12, 3},
        {1000ms, 3100, 31, 3100, 69, 22, 4},
    };
    std::chrono::milliseconds at{0};
    for (const Step& s : steps) {
        at += s.advance;
        SCOPED_TRACE(std::to_string(at.count()) + " ms");
        FakeSteadyClock::Advance(s.advance);
        readings_.availableMb = s.availableMb;
        readings_.msrLow = s.readout << 16;
        UpdateSystemStatus(image_, sources);
        EXPECT_EQ(GetHolding(image_, 10), s.reg10);
        EXPECT_EQ(GetHolding(image_, 100), s.reg100);
        EXPECT_EQ(GetHolding(image_, 1), s.reg1);
        EXPECT_EQ(readings_.memoryReads, s.reads);
        EXPECT_EQ(readings_.msrReads, s.reads);
    }
}
