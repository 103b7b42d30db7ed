// The extended figures: the Windows drive walk on a fake of its calls, the volume meter
// on a fake statvfs (one that fails, one that hangs), the reading ages on a fake clock,
// the input block the refresh writes from them, and a hung volume that holds neither
// the sampler nor a read.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "fake_net_source.h"
#include "fake_steady_clock.h"
#include "measure/sampler.h"
#include "modbus/request_processing.h"
#include "server/sampler_wiring.h"
#include "sysinfo/extended_figures.h"
#include "sysinfo/register_map.h"
#include "sysinfo/system_info.h"
#include "sysinfo/text_field.h"

namespace {

using namespace std::chrono_literals;
namespace in = reg::input;

// --- the drive walk's calls -----------------------------------------------------------

struct FakeDrives {
    static inline std::string list;  // "C:\\|D:\\|" with '|' for each zero
    static inline std::vector<std::string> fixed;
    static inline bool listFails = false;
    static inline bool infoFails = false;
    static inline bool spaceFails = false;
    static inline int listCalls = 0;

    // Follows the calling rule of the Windows drive-list call: a text that fits is copied and its
    // length returned without the closing zero; one that doesn't fit leaves the buffer alone and
    // returns the size needed with that zero. "C:\\|D:\\|" is 8 characters, so a buffer of 8 gets
    // the answer 9 and a buffer of 9 gets the text and the answer 8.
    static std::uint32_t Strings(std::uint32_t size, char* buffer) {
        ++listCalls;
        if (listFails) return 0;
        std::string text = list;
        // The roots are separated by zeros, which a string literal can't carry into a std::string
        // (it would end at the first), so the lists are written with '|' and turned here.
        for (char& c : text) c = c == '|' ? '\0' : c;
        if (text.size() + 1 > size) return static_cast<std::uint32_t>(text.size() + 1);
        std::memcpy(buffer, text.data(), text.size());
        buffer[text.size()] = '\0';
        return static_cast<std::uint32_t>(text.size());
    }
    static bool IsFixed(const char* root) {
        for (const std::string& f : fixed) {
            if (f == root) return true;
        }
        return false;
    }
    static bool Info(const char* root, std::string& fsName, bool& readOnly) {
        if (infoFails) return false;
        fsName = "NTFS";
        // Of all drives E: alone is read-only, so the flag can be told from a default of false.
        readOnly = std::string(root) == "E:\\";
        return true;
    }
    static bool Space(const char* root, std::uint64_t& available, std::uint64_t& total) {
        if (spaceFails) return false;
        // The size comes from the letter: E is the fifth, so 5 GiB with a quarter of it available.
        // The cast comes before the shift because 26 << 30 for Z doesn't fit 32 bits.
        total = static_cast<std::uint64_t>(root[0] - 'A' + 1) << 30;
        available = total / 4;
        return true;
    }
};
const DriveCalls kFakeDrives = {FakeDrives::Strings, FakeDrives::IsFixed, FakeDrives::Info, FakeDrives::Space};

std::vector<std::string> Roots(const std::vector<MountEntry>& drives) {
    std::vector<std::string> roots;
    for (const MountEntry& drive : drives) roots.push_back(drive.mountPoint);
    return roots;
}

}  // namespace

TEST(DriveWalk, FixedDrivesOnlyInDriveOrder) {
    struct Case {
        const char* name;
        std::string list;
        std::vector<std::string> fixed;
        bool listFails;
        bool read;
        std::vector<std::string> roots;
    };
    // 26 roots of 4 characters make 104, and 105 with the closing zero.
    std::string many;  // all 26 letters: more than a first guess of the buffer may hold
    std::vector<std::string> all;
    for (char c = 'A'; c <= 'Z'; ++c) {
        many += std::string(1, c) + ":\\|";
        all.push_back(std::string(1, c) + ":\\");
    }
    const Case cases[] = {
        {"a CD drive and a network drive between fixed ones", "C:\\|D:\\|E:\\|Z:\\|", {"C:\\", "E:\\"}, false, true,
         {"C:\\", "E:\\"}},
        {"no fixed drive", "A:\\|D:\\|", {}, false, true, {}},
        {"every letter", many, all, false, true, all},
        {"the list cannot be read", "C:\\|", {"C:\\"}, true, false, {"kept"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeDrives::list = c.list;
        FakeDrives::fixed = c.fixed;
        FakeDrives::listFails = c.listFails;
        // The entry put in beforehand tells the two outcomes apart: a walk that succeeds replaces
        // it, even with an empty list, and a walk that fails leaves it in place.
        std::vector<MountEntry> drives{MountEntry{"kept", "", "", false}};
        EXPECT_EQ(WalkFixedDrives(kFakeDrives, drives), c.read);
        EXPECT_EQ(Roots(drives), c.roots);
    }
    // The fake's switches are static and outlive the test, so the last case's failure must not
    // leak into the next one.
    FakeDrives::listFails = false;
}

TEST(DriveWalk, FiguresOfADrive) {
    // E: is the drive that the fake calls read-only, and its size works out at 5 GiB.
    const MountEntry e{"E:\\", "", "E:\\", false};
    struct Case {
        const char* name;
        bool infoFails, spaceFails, read;
        std::uint64_t total, available;
        const char* fsType;
        bool readOnly;
    };
    const Case cases[] = {
        {"both answered", false, false, true, 5ull << 30, (5ull << 30) / 4, "NTFS", true},
        {"no volume information: sizes all the same", true, false, true, 5ull << 30, (5ull << 30) / 4, "old", false},
        {"no space: nothing", false, true, false, 9, 9, "old", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeDrives::infoFails = c.infoFails;
        FakeDrives::spaceFails = c.spaceFails;
        // The starting values are ones the fake never gives, so a field that still holds 9 or
        // "old" was not written. Without volume information the sizes change while "old" and false
        // remain; without space nothing changes.
        VolumeFigures figures{9, 9, false, "old"};
        EXPECT_EQ(DriveFigures(kFakeDrives, e, figures), c.read);
        EXPECT_EQ(figures.totalBytes, c.total);
        EXPECT_EQ(figures.availableBytes, c.available);
        EXPECT_EQ(figures.fsType, c.fsType);
        EXPECT_EQ(figures.readOnly, c.readOnly);
    }
    // Static switches again: put back for whichever test runs next.
    FakeDrives::infoFails = FakeDrives::spaceFails = false;
}

namespace {

// --- a fake statvfs -------------------------------------------------------------------

// Volumes by mount point; a volume marked hung waits in its ask until released.
struct FakeDisks {
    static inline std::mutex lock;
    static inline std::condition_variable changed;
    static inline std::vector<MountEntry> table;
    static inline bool tableFails = false;
    static inline std::map<std::string, VolumeFigures> figures;  // missing: the read fails
    static inline std::map<std::string, bool> hung;
    static inline int waiting = 0;  // asks waiting in a hung volume
    static inline std::map<std::string, int> asked;

    // Does not touch the waiting count, which belongs to asks still inside Figures, and does not
    // wake them. A test that hangs volumes therefore releases them and waits for their asks to end
    // before it returns.
    static void Reset(std::vector<MountEntry> mounts) {
        std::lock_guard<std::mutex> hold(lock);
        table = std::move(mounts);
        tableFails = false;
        figures.clear();
        hung.clear();
        asked.clear();
    }
    static bool Table(std::vector<MountEntry>& mounts) {
        std::lock_guard<std::mutex> hold(lock);
        if (tableFails) return false;
        mounts = table;
        return true;
    }
    static bool Figures(const MountEntry& mount, VolumeFigures& out) {
        std::unique_lock<std::mutex> hold(lock);
        // Counted before any wait, so an ask that is still hanging already shows in Asked.
        ++asked[mount.mountPoint];
        if (hung[mount.mountPoint]) {
            ++waiting;
            // One condition variable serves both sides: WaitForWaiting sleeps on it for the count,
            // and hung asks sleep on it for their release. Hence notify_all, as waking a single
            // sleeper could pick the wrong one.
            changed.notify_all();
            // The wait gives up the lock, so other volumes can be asked and the test can call Set
            // and Release while this ask hangs.
            changed.wait(hold, [&] { return !hung[mount.mountPoint]; });
            --waiting;
        }
        // Looked up after the wait, so a released ask returns what was Set while it hung, not the
        // figures from when it was asked.
        const auto found = figures.find(mount.mountPoint);
        if (found == figures.end()) return false;
        out = found->second;
        return true;
    }
    static void Release(const std::string& mountPoint) {
        std::lock_guard<std::mutex> hold(lock);
        hung[mountPoint] = false;
        // Wakes every hung ask; those whose own volume is still marked hung go back to sleep.
        changed.notify_all();
    }
    static void Set(const std::string& mountPoint, VolumeFigures value) {
        std::lock_guard<std::mutex> hold(lock);
        figures[mountPoint] = value;
    }
    static void Hang(const std::string& mountPoint) {
        std::lock_guard<std::mutex> hold(lock);
        hung[mountPoint] = true;
    }
    static int Asked(const std::string& mountPoint) {
        std::lock_guard<std::mutex> hold(lock);
        // A mount point never asked has no entry, and the subscript creates one with 0.
        return asked[mountPoint];
    }
    // True once at least n asks hang at the same moment. The ten seconds only bound a failing
    // test, which then gets false instead of blocking.
    static bool WaitForWaiting(int n) {
        std::unique_lock<std::mutex> hold(lock);
        return changed.wait_for(hold, 10s, [n] { return waiting >= n; });
    }
};
const VolumeSource kFakeDisks = {FakeDisks::Table, FakeDisks::Figures};

MountEntry Mount(const char* point, bool readOnly = false) { return MountEntry{point, "ext4", point, readOnly}; }

// A deadline no answer of a fake waits for.
std::chrono::steady_clock::time_point Later() { return std::chrono::steady_clock::now() + 10s; }

std::vector<std::string> Points(const std::vector<VolumeReading>& volumes) {
    std::vector<std::string> points;
    for (const VolumeReading& v : volumes) points.push_back(v.mount.mountPoint);
    return points;
}

}  // namespace

// A volume that fails keeps its last figures, one never read is left out, the pass is
// good only when every volume answered, and a table that cannot be read changes nothing.
TEST(VolumeMeter, FailedReadingsKeepTheLastFigures) {
    // /logs is listed but gets no figures yet, so its first ask fails; its mount is read-only from
    // the start.
    FakeDisks::Reset({Mount("/"), Mount("/data"), Mount("/logs", true)});
    FakeDisks::Set("/", {1000, 400, false, ""});
    FakeDisks::Set("/data", {2000, 100, false, ""});
    VolumeTable table;
    VolumeMeter meter(kFakeDisks);

    // Each pass is Begin followed by Collect. The fakes are set up before Begin so that the asks
    // of the pass see the new state.
    meter.Begin(table);
    EXPECT_FALSE(meter.Collect(table, Later())) << "/logs gave nothing";
    EXPECT_EQ(Points(table.Copy()), (std::vector<std::string>{"/", "/data"}));

    FakeDisks::Set("/logs", {3000, 3000, false, ""});
    meter.Begin(table);
    EXPECT_TRUE(meter.Collect(table, Later()));
    std::vector<VolumeReading> volumes = table.Copy();
    // Stops the test here on a mismatch, since volumes[2] below would otherwise read past the end.
    // The order is that of the mount table, not the order in which volumes first answered.
    ASSERT_EQ(Points(volumes), (std::vector<std::string>{"/", "/data", "/logs"}));
    EXPECT_TRUE(volumes[2].mount.readOnly) << "the mount's own ro";

    { std::lock_guard<std::mutex> hold(FakeDisks::lock); FakeDisks::figures.erase("/data"); }
    // The mount of / is writable and its figures say read-only, the reverse of /logs above. Both
    // are published as read-only, so either flag alone is enough.
    FakeDisks::Set("/", {1000, 300, true, ""});
    meter.Begin(table);
    EXPECT_FALSE(meter.Collect(table, Later()));
    volumes = table.Copy();
    ASSERT_EQ(volumes.size(), 3u);
    EXPECT_EQ(volumes[0].figures.availableBytes, 300u);
    EXPECT_TRUE(volumes[0].mount.readOnly) << "the file system's own read-only flag";
    EXPECT_EQ(volumes[1].figures.availableBytes, 100u) << "kept from the last good reading";

    { std::lock_guard<std::mutex> hold(FakeDisks::lock); FakeDisks::tableFails = true; }
    meter.Begin(table);
    EXPECT_FALSE(meter.Collect(table, Later()));
    EXPECT_EQ(table.Copy().size(), 3u);
}

// Eleven mounts, /v0 to /v10, of which /v0 to /v7 are published and /v8 is the first left over.
// The pass still counts as good: volumes beyond the limit are not failures.
TEST(VolumeMeter, OnlyTheFirstEightAreAsked) {
    std::vector<MountEntry> mounts;
    for (int k = 0; k < 11; ++k) mounts.push_back(Mount(("/v" + std::to_string(k)).c_str()));
    FakeDisks::Reset(mounts);
    // All eleven would answer, so a volume missing from the table can only be due to the limit.
    for (const MountEntry& m : mounts) FakeDisks::Set(m.mountPoint, {10, 5, false, ""});
    VolumeTable table;
    VolumeMeter meter(kFakeDisks);
    meter.Begin(table);
    EXPECT_TRUE(meter.Collect(table, Later()));
    EXPECT_EQ(table.Copy().size(), kMaxVolumes);
    EXPECT_EQ(FakeDisks::Asked("/v8"), 0);
}

// An ask that hangs is skipped at its deadline and not asked again while it hangs; the
// others go on; once it returns it is asked again. Hung asks never pass the volume count.
TEST(RealTimeVolumeMeter, HungVolumeIsSkippedAndNotAskedAgainWhileItHangs) {
    FakeDisks::Reset({Mount("/"), Mount("/nas")});
    FakeDisks::Set("/", {1000, 400, false, ""});
    FakeDisks::Set("/nas", {5000, 2500, false, ""});
    VolumeTable table;
    VolumeMeter meter(kFakeDisks);
    meter.Begin(table);
    // A good pass first, so that /nas has figures to keep once it hangs.
    ASSERT_TRUE(meter.Collect(table, Later()));

    FakeDisks::Hang("/nas");
    FakeDisks::Set("/", {1000, 350, false, ""});
    // The first of these passes sends the ask that hangs; the next two find it still out and send
    // no other. That leaves one ask out after each pass, while / is read afresh and shows 350.
    for (int pass = 0; pass < 3; ++pass) {
        meter.Begin(table);
        // The deadline is on the real clock and applies to the whole pass: / has to answer within
        // it, and /nas uses it up.
        EXPECT_FALSE(meter.Collect(table, std::chrono::steady_clock::now() + 20ms));
        const std::vector<VolumeReading> volumes = table.Copy();
        ASSERT_EQ(volumes.size(), 2u);
        EXPECT_EQ(volumes[0].figures.availableBytes, 350u);
        EXPECT_EQ(volumes[1].figures.availableBytes, 2500u) << "the hung volume keeps its last figures";
        EXPECT_EQ(meter.AsksOut(), 1u);
    }
    EXPECT_EQ(FakeDisks::Asked("/nas"), 2) << "asked once before it hung and once since";

    FakeDisks::Set("/nas", {5000, 2000, false, ""});
    FakeDisks::Release("/nas");
    // Release returns before the asking side has finished, so the count drops a little later.
    // Polling for it, for about ten seconds at most, makes sure the next pass finds /nas free to
    // be asked again.
    for (int i = 0; i < 10000 && meter.AsksOut() != 0; ++i) std::this_thread::sleep_for(1ms);
    ASSERT_EQ(meter.AsksOut(), 0u);
    meter.Begin(table);
    EXPECT_TRUE(meter.Collect(table, Later()));
    EXPECT_EQ(table.Copy()[1].figures.availableBytes, 2000u);

    // Every volume hung, over many passes: never more asks out than volumes published.
    std::vector<MountEntry> mounts;
    for (int k = 0; k < 12; ++k) {
        mounts.push_back(Mount(("/h" + std::to_string(k)).c_str()));
        // Marked hung before the table lists it, so no ask of these volumes can slip through with
        // an answer.
        FakeDisks::Hang(mounts.back().mountPoint);
    }
    { std::lock_guard<std::mutex> hold(FakeDisks::lock); FakeDisks::table = mounts; }
    // The table turns by three before each pass, so the first eight differ: h3 to h10, then h6 to
    // h11 with h0 and h1, then h9 to h11 with h0 to h4, then h0 to h7. Together they cover all
    // twelve, so a limit applied to each pass alone would let twelve asks pile up.
    for (int pass = 0; pass < 4; ++pass) {
        { std::lock_guard<std::mutex> hold(FakeDisks::lock); std::rotate(FakeDisks::table.begin(), FakeDisks::table.begin() + 3, FakeDisks::table.end()); }
        meter.Begin(table);
        // A deadline already reached: Collect has no time to wait for hung asks. Its result
        // doesn't matter here, only the number of asks left out.
        meter.Collect(table, std::chrono::steady_clock::now());
        EXPECT_LE(meter.AsksOut(), kMaxVolumes);
    }
    // Shows that the limit is reached and not merely respected: eight asks really hang at once.
    // They may get to their wait after Collect has returned, hence a wait and not a plain check.
    EXPECT_TRUE(FakeDisks::WaitForWaiting(static_cast<int>(kMaxVolumes)));
    // Releases also the volumes that have no ask out, which does no harm. Waiting for zero below
    // keeps asks from running on into the next test.
    for (const MountEntry& m : mounts) FakeDisks::Release(m.mountPoint);
    for (int i = 0; i < 10000 && meter.AsksOut() != 0; ++i) std::this_thread::sleep_for(1ms);
    EXPECT_EQ(meter.AsksOut(), 0u);
}

namespace {

// --- the refresh's sources --------------------------------------------------------------

struct Readings {
    static inline bool memoryOk = true;
    static inline bool uptimeOk = true;
    // Wider than 16 bits, so it fills both registers: 0x2345 in the first and 0x0001 in the
    // second. Swapped or dropped halves would show.
    static inline std::uint64_t uptime = 0x12345;
};
LocalTime Clock() { return LocalTime{2026, 5, 4, 3, 2, 1, 0}; }
bool Memory(std::uint32_t* total, std::uint32_t* available) {
    // A failed reading leaves both outputs unwritten.
    if (!Readings::memoryOk) return false;
    *total = 4096;
    *available = 1024;
    return true;
}
bool Uptime(std::uint64_t& seconds) {
    if (!Readings::uptimeOk) return false;
    seconds = Readings::uptime;
    return true;
}
std::uint32_t BoardNotReady() { return 5; }
std::uint32_t NoValue(std::uint32_t, std::uint32_t*) { return 1; }
std::uint32_t NoText(std::uint32_t, char*, std::uint32_t*) { return 1; }
// A board library that gives nothing: none of its calls writes an output, and the board monitor's
// age stays at 0xFFFF.
const BoardLibrary kNoBoard{BoardNotReady, NoValue, NoText};
const BoardLibrary& Board() { return kNoBoard; }

std::uint32_t InputDouble(const RegisterImageAreas& image, std::uint32_t reg) {
    // The low half is in the lower register. Each half is widened before it is used, as a 16-bit
    // value shifted by 16 would be worked out as a signed int and could run into the sign bit.
    return std::uint32_t{GetInput(image, reg)} | std::uint32_t{GetInput(image, reg + 1)} << 16;
}

std::string InputText(const RegisterImageAreas& image, std::uint32_t first) {
    std::vector<std::uint16_t> words(reg::kTextFieldRegisters);
    for (std::uint32_t i = 0; i < words.size(); ++i) words[i] = GetInput(image, first + i);
    return ReadTextField(words);
}

// The sources are wired once by pointer to the fixture's own members, so whatever a test puts into
// volumes_ or ages_ is seen by its next Refresh. The sampler's part is played by the tests
// themselves, through Store and Good.
class ExtendedRefresh : public ::testing::Test {
protected:
    void SetUp() override {
        // The readings are static and a test may have left them failing. The fake clock is not set
        // back here, so tests rely on differences in time and never on an absolute one.
        Readings::memoryOk = Readings::uptimeOk = true;
        ClearRegisterImage(data_.areas);
    }
    void Refresh(bool extended = true) {
        // A null pointer is how the extended figures are switched off.
        sources_.extended = extended ? &extended_ : nullptr;
        UpdateSystemStatus(data_.areas, sources_);
    }
    // The enum's value is the index into kAges, so the order of the two must agree.
    std::uint16_t Age(FigureSource source) const { return GetInput(data_.areas, in::kAges[static_cast<int>(source)]); }

    DataImage data_;
    SamplerFigures figures_;
    char address_[kLocalAddressSize] = {};
    CpuInfoRecord cpu_;
    LiveStatus live_{FakeSteadyClock::Now, 0ms};
    FillMemory fill_;
    VolumeTable volumes_;
    ReadingAges ages_{FakeSteadyClock::Now};
    ExtendedSources extended_{&volumes_, &ages_, Uptime};
    // The null driver means that the package temperature never gets a good reading. Designated
    // initializers have to stay in the order in which StatusSources declares its fields.
    StatusSources sources_{.clock = Clock, .memoryMb = Memory, .board = Board, .figures = &figures_,
                           .lastLocalAddress = address_, .cpu = &cpu_, .driver = nullptr, .live = &live_,
                           .sessions = nullptr, .fill = &fill_};
};

}  // namespace

TEST_F(ExtendedRefresh, BlockHoldsLayoutUptimeAndVolumesSlotBySlot) {
    const std::string longPoint = "/srv/historian/archive/2026/plant-7";  // 35 characters: cut to 32
    // Figures are in bytes: total, available, read-only, file system. Beside a plain volume there
    // is one 5 bytes short of wholly free, one of size zero, and one with more free than it holds.
    volumes_.Store({{Mount("/"), {250ull << 30, 70ull << 30, false, ""}},
                    {Mount("C:\\", true), {(6ull << 40) + 5, 6ull << 40, false, "NTFS"}},
                    {Mount(longPoint.c_str()), {0, 0, false, ""}},
                    {Mount("/odd"), {1000, 5000, false, ""}}});
    const RegisterImageAreas& image = data_.areas;
    Refresh();
    EXPECT_EQ(GetInput(image, in::kLayoutVersion), reg::kInputLayoutVersion);
    EXPECT_EQ(InputDouble(image, in::kUptime), 0x12345u);
    EXPECT_EQ(GetInput(image, in::kVolumeCount), 4u);
    struct Slot {
        std::uint32_t totalMb, freeMb;
        std::uint16_t share, readOnly;
        std::string point;
    };
    // Sizes are in units of 2^20 bytes and the share is in thousandths. 250 GiB is 256000 with
    // 71680 free, and 71680 / 256000 gives 280. The 6 TiB volume needs both registers of its size.
    // A total of zero gives share 0 without a division. 1000 bytes round down to 0, yet the share
    // of /odd is 1000, so it is worked out from bytes.
    const Slot slots[] = {
        {256000, 71680, 280, 0, "/"},
        {6u << 20, 6u << 20, 999, 1, "C:\\"},  // a share just under all: truncated
        {0, 0, 0, 0, longPoint.substr(0, 32)},
        {0, 0, 1000, 0, "/odd"},  // more free than in all is held at all
    };
    for (std::uint32_t k = 0; k < 4; ++k) {
        SCOPED_TRACE(slots[k].point);
        // VolumeSlot gives the first register of a slot, and the volume constants are offsets from
        // it.
        const std::uint32_t at = reg::VolumeSlot(k);
        EXPECT_EQ(InputDouble(image, at + in::kVolumeTotal), slots[k].totalMb);
        EXPECT_EQ(InputDouble(image, at + in::kVolumeFree), slots[k].freeMb);
        EXPECT_EQ(GetInput(image, at + in::kVolumeFreeShare), slots[k].share);
        EXPECT_EQ(GetInput(image, at + in::kVolumeReadOnly), slots[k].readOnly);
        EXPECT_EQ(InputText(image, at + in::kVolumeMountPoint), slots[k].point);
    }

    // A volume gone leaves no figures behind in its slot; an unreadable uptime is 0xFFFF.
    volumes_.Store({{Mount("/"), {1ull << 30, 1ull << 29, false, ""}}});
    Readings::uptimeOk = false;
    Refresh();
    EXPECT_EQ(GetInput(image, in::kVolumeCount), 1u);
    EXPECT_EQ(InputDouble(image, in::kUptime), 0xFFFFFFFFu);
    // The image isn't cleared between the two refreshes, so these zeros must come from the second
    // one: it has to write the unused slots too, up to the end of the block.
    for (std::uint32_t r = reg::VolumeSlot(1); r < reg::kInputBlockEnd; ++r) EXPECT_EQ(GetInput(image, r), 0u) << r;
}

// Without the switch the refresh writes no input register, whatever a source holds.
TEST_F(ExtendedRefresh, SwitchOffLeavesTheInputRegistersAlone) {
    volumes_.Store({{Mount("/"), {1ull << 30, 1ull << 29, false, ""}}});
    // A value already in the image has to survive too, so writing zeros would be caught as well as
    // writing figures.
    SetInput(data_.areas, 5000, 0x1234);
    Refresh(false);
    for (std::uint32_t r = 0; r < kAreaAddresses; ++r) {
        // One plain comparison per register, with FAIL ending the test at the first difference, so
        // a broken refresh doesn't report a failure for each address.
        if (GetInput(data_.areas, r) != (r == 5000 ? 0x1234 : 0)) FAIL() << "input register " << r;
    }
    // AgeSeconds gives -1 for a source with no good reading yet, which the registers show as
    // 0xFFFF.
    EXPECT_EQ(ages_.AgeSeconds(FigureSource::kMemory), -1) << "nor marks an age";
}

// Each source's age: 0xFFFF until its first good reading, then the seconds since its
// latest one, growing while it fails; held at 65534.
TEST_F(ExtendedRefresh, AgesGrowWhileASourceFails) {
    // The refresh reads memory itself and so marks its age; processor load, network and volumes
    // wait for a Good from elsewhere.
    Refresh();
    EXPECT_EQ(Age(FigureSource::kMemory), 0u);
    EXPECT_EQ(Age(FigureSource::kBoardMonitor), 0xFFFFu) << "the board library never started";
    EXPECT_EQ(Age(FigureSource::kPackageTemperature), 0xFFFFu) << "no driver";
    EXPECT_EQ(Age(FigureSource::kVolumes), 0xFFFFu);
    for (FigureSource s : {FigureSource::kProcessorLoad, FigureSource::kNetwork}) EXPECT_EQ(Age(s), 0xFFFFu);

    ages_.Good(FigureSource::kProcessorLoad);
    ages_.Good(FigureSource::kVolumes);
    Readings::memoryOk = false;
    FakeSteadyClock::Advance(7s);
    // Marked again after the seven seconds, so its age restarts at 0 while the processor load,
    // marked once, shows 7.
    ages_.Good(FigureSource::kVolumes);
    Refresh();
    EXPECT_EQ(Age(FigureSource::kMemory), 7u);
    // The figure itself turns unavailable at once; the age says for how long.
    EXPECT_EQ(GetHolding(data_.areas, reg::kAvailMemoryMb), reg::kUnavailable);
    EXPECT_EQ(Age(FigureSource::kProcessorLoad), 7u);
    EXPECT_EQ(Age(FigureSource::kVolumes), 0u);
    // 7 s and 1.5 s make 8.5 s since the last good reading, and the fraction is dropped.
    FakeSteadyClock::Advance(1500ms);
    Refresh();
    EXPECT_EQ(Age(FigureSource::kMemory), 8u) << "whole seconds";
    // 20 hours are 72000 seconds, more than a register holds. Stopping at 65534 keeps 65535 free
    // to mean "never".
    FakeSteadyClock::Advance(std::chrono::hours(20));
    Refresh();
    EXPECT_EQ(Age(FigureSource::kMemory), reg::kAgeHeld);
    Readings::memoryOk = true;
    Refresh();
    EXPECT_EQ(Age(FigureSource::kMemory), 0u);
    FakeSteadyClock::Set(FakeSteadyClock::Now() - 10s);
    EXPECT_EQ(ages_.AgeSeconds(FigureSource::kMemory), 0) << "a clock that steps back reads no negative age";
}

namespace {

// A read of input registers 0-124, as a master sends it.
std::vector<std::uint16_t> ReadInputs(const ServedImage& served) {
    // The Modbus TCP header comes first: transaction 1, protocol 0, length 6 (the bytes from the
    // unit on), unit 1. Then follow the function, start address 0 and count 125, the most
    // registers one such read may ask for.
    std::uint8_t request[kRequestBufferSize] = {0, 1, 0, 0, 0, 6, 1, kReadInputFunction, 0, 0, 0, 125};
    const ModbusReply reply = ProcessRequest(request, served);
    std::vector<std::uint16_t> words;
    // A full reply is 7 header bytes, the function and the byte count, then 125 registers of 2
    // bytes. Any other reply gives an empty vector, so callers check for that before they index.
    if (reply.isException || reply.size != 9 + 250) return words;
    // Modbus sends the high byte first.
    for (std::size_t i = 0; i < 125; ++i) words.push_back(static_cast<std::uint16_t>(reply.bytes[9 + 2 * i] << 8 | reply.bytes[10 + 2 * i]));
    return words;
}

// The same on the real clock, with a sampler thread.
class RealTimeExtendedRefresh : public ExtendedRefresh {};

}  // namespace

// A volume whose statvfs never returns while the sampler runs: samples go on, reads are
// answered with what the sampler has (the other volume's figures, the volumes' age "never"),
// and once it returns the volumes' age starts.
TEST_F(RealTimeExtendedRefresh, HungVolumeHoldsNeitherTheSamplerNorARead) {
    FakeDisks::Reset({Mount("/"), Mount("/nas")});
    FakeDisks::Set("/", {1ull << 30, 1ull << 29, false, ""});
    FakeDisks::Set("/nas", {2ull << 30, 1ull << 30, false, ""});
    // Hung before the sampler starts, so /nas has never given figures and is left out of the table
    // instead of keeping old ones.
    FakeDisks::Hang("/nas");
    FakeNet::Reset();
    SamplerFigures figures;
    SamplerSetup setup;
    setup.timing.period = 1ms;
    setup.timing.volumeEvery = 1;
    setup.timing.volumeDeadline = 20ms;  // the sampler waits this long for an ask at most
    setup.net = &kFakeNet;
    setup.outputs = RegisterImageOutputs(data_);
    setup.figures = &figures;
    setup.volumes = &volumes_;
    setup.volumeSource = &kFakeDisks;
    setup.ages = &ages_;
    // The thread gets its own copy of setup, but the pointers in it lead to figures, volumes_ and
    // ages_, which must outlive the thread.
    std::thread sampler(QvPLC_Thread, setup);

    // The fixture's Refresh isn't called in this test, so the extended figures are switched on by
    // hand, before the sources are handed on.
    sources_.extended = &extended_;
    const PublishedSources published{IdentitySources{}, sources_};
    PublishedRefresh refresh(published);
    const ServedImage served{data_, refresh};
    // The ask is known to hang before the first count is taken, so all progress measured from
    // there is made while it hangs.
    ASSERT_TRUE(FakeDisks::WaitForWaiting(1));
    auto sampleCount = [&] {
        // The sampler thread writes the same image, so the count is read under its lock. The lock
        // is let go before ReadInputs runs, as both are called in turn from this thread.
        std::lock_guard<RankedMutex> hold(data_.lock);
        return std::uint32_t{GetHolding(data_.areas, reg::kSampleCount)};
    };
    const std::uint32_t before = sampleCount();
    std::vector<std::uint16_t> words;
    // Goes on until 20 more samples are counted and a read shows one volume, or the tries run out
    // and the checks below report what is missing. An empty reply is tested first so that it isn't
    // indexed.
    for (int i = 0; i < 10000 && (sampleCount() < before + 20 || words.empty() || words[in::kVolumeCount] != 1); ++i) {
        words = ReadInputs(served);
        std::this_thread::sleep_for(1ms);
    }
    ASSERT_EQ(words.size(), 125u);
    EXPECT_GE(sampleCount(), before + 20) << "the sampler went on";
    EXPECT_EQ(words[in::kVolumeCount], 1u) << "/ alone: /nas never answered";
    EXPECT_EQ(words[reg::VolumeSlot(0) + in::kVolumeTotal], 1024u);
    // The figures of / are published, but the age marks passes in which every volume answered, and
    // there has been none.
    EXPECT_EQ(words[in::kAges[static_cast<int>(FigureSource::kVolumes)]], 0xFFFFu);
    EXPECT_EQ(FakeDisks::Asked("/nas"), 1) << "never asked again while it hangs";

    FakeDisks::Release("/nas");
    const std::uint32_t volumesAge = in::kAges[static_cast<int>(FigureSource::kVolumes)];
    // The second volume and the age may appear in different reads, so the loop waits for one reply
    // that shows both.
    for (int i = 0; i < 10000 && (words.empty() || words[in::kVolumeCount] != 2 || words[volumesAge] == 0xFFFF);
         ++i) {
        words = ReadInputs(served);
        std::this_thread::sleep_for(1ms);
    }
    ASSERT_EQ(words.size(), 125u);
    EXPECT_EQ(words[in::kVolumeCount], 2u);
    EXPECT_NE(words[in::kAges[static_cast<int>(FigureSource::kVolumes)]], 0xFFFFu);
    // The sampler uses locals of this test and members of the fixture, so it is asked to stop and
    // joined before any of them goes away.
    figures.state = kSamplerStopRequested;
    sampler.join();
}
