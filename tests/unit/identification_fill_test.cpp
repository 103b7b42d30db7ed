// The identification fill on chosen host readings and a settings file of the test's own.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "debug_screen_probe.h"
#include "sysinfo/register_image.h"
#include "register_text.h"
#include "sysinfo/register_map.h"
#include "sysinfo/system_info.h"

namespace fs = std::filesystem;

namespace {

// What the fake host answers; each test sets it.
struct FakeHost {
    std::string settingsPath;
    bool memoryOk = true;
    std::uint32_t totalMb = 0;
    bool namesOk = true;
    std::string host, domain;
    bool editionOk = true;
    std::string edition;
    std::string brand;
    std::uint32_t boardInit = 0;
    std::uint32_t failingValue = 0xFFFFFFFF;  // identifier whose read fails; none by default
};
FakeHost Host;

bool FakeMemory(std::uint32_t* totalMb, std::uint32_t* availableMb) {
    if (!Host.memoryOk) return false;
    *totalMb = Host.totalMb;
    *availableMb = 1;
    return true;
}

bool FakeNames(char (&host)[kHostTextSize], char (&domain)[kHostTextSize]) {
    if (!Host.namesOk) return false;
    CopyCutText(Host.host, host, sizeof(host));
    CopyCutText(Host.domain, domain, sizeof(domain));
    return true;
}

bool FakeEdition(char (&text)[kHostTextSize]) {
    if (!Host.editionOk) return false;
    CopyCutText(Host.edition, text, sizeof(text));
    return true;
}

const char* FakeBrand() { return Host.brand.c_str(); }

std::uint32_t BoardInit() { return Host.boardInit; }
std::uint32_t BoardValue(std::uint32_t id, std::uint32_t* value) {
    if (id == Host.failingValue) return 7;
    *value = 0x10040 + id % 0x100;  // above 65535: the register keeps the low 16 bits
    return 0;
}
std::uint32_t BoardText(std::uint32_t id, char* buffer, std::uint32_t*) {
    std::strcpy(buffer, ("Board text " + std::to_string(id)).c_str());
    return 0;
}
const BoardLibrary kFakeBoard{BoardInit, BoardValue, BoardText};
const BoardLibrary& FakeBoard() { return kFakeBoard; }

// The name an earlier fill published.
constexpr char kPreviousHost[kHostTextSize] = "previous-host";

// The fake host, reading the settings file the test wrote (a file of its own each time,
// so a rewrite within the file system's time resolution is seen), keeping what it learns
// in fill.
IdentitySources FakeIdentity(FillMemory* fill) {
    return IdentitySources{.settings = std::make_shared<PublishedSettingsFile>(Host.settingsPath),
                           .memoryMb = FakeMemory, .hostAndDomain = FakeNames, .osEdition = FakeEdition,
                           .cpuBrand = FakeBrand, .board = FakeBoard, .fill = fill};
}

LocalTime FixedClock() { return LocalTime{2009, 3, 7, 14, 5, 9, 0}; }
bool FakeStatusMemory(std::uint32_t* totalMb, std::uint32_t* availableMb) {
    *totalMb = 4096;
    *availableMb = 1024;
    return true;
}
const SamplerFigures kNoLoads{};
const char kNoAddress[kLocalAddressSize] = {};
const CpuInfoRecord kNoPackageSensor{};
LiveStatus StatusKept;
const StatusSources kFakeStatus{.clock = FixedClock, .memoryMb = FakeStatusMemory, .board = FakeBoard,
                                .figures = &kNoLoads, .lastLocalAddress = kNoAddress, .cpu = &kNoPackageSensor,
                                .driver = nullptr, .live = &StatusKept, .sessions = nullptr};

// Board value registers with what the fake board's answer leaves in them.
const std::pair<std::uint32_t, std::uint16_t> kBoardValueRegisters[] = {
    {206, 0x41}, {216, 0x40}, {226, 0x42}, {246, 0x43},
    {256, 0x44}, {266, 0x40}, {276, 0x41}, {286, 0x42}};
const std::uint32_t kBoardTextSlots[] = {236, 296, 306, 316, 326, 336, 346};
const std::uint32_t kMonitorRegisters[] = {30, 31, 32, 33, 34, 35, 36, 37, 38,
                                           39, 40, 41, 42, 50, 51, 52, 53, 54};

class IdentificationFill : public ::testing::Test {
protected:
    DataImage data_;
    RegisterImageAreas& image_ = data_.areas;

    void SetUp() override {
        static int serial = 0;
        folder_ = fs::temp_directory_path() / ("tesk_fill_" + std::to_string(++serial));
        fs::create_directories(folder_);
        Host = FakeHost{};
        Host.settingsPath = (folder_ / "TESKMod.ini").string();
        Host.totalMb = 8192;
        Host.host = "bench-7";
        Host.domain = "plant.example";
        Host.edition = "Server 2008 R2";
        Host.brand = "Sample CPU 1234";
        ClearRegisterImage(image_);
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }
    void WriteSettings(const std::string& body) {
        std::ofstream(Host.settingsPath, std::ios::binary) << body;
    }

    // The fill and the status refresh share what the fill learns, as a server's do.
    IdentitySources Identity() { return FakeIdentity(&fill_); }
    StatusSources Status() {
        StatusSources sources = kFakeStatus;
        sources.fill = &fill_;
        return sources;
    }

    fs::path folder_;
    FillMemory fill_;
};

}  // namespace

TEST_F(IdentificationFill, ClearsTheWholeImageFirst) {
    SetHolding(image_, 500, 0x1234);
    SetHolding(image_, reg::kDescription, 0x4142);  // a master's write over the description
    SetHolding(image_, reg::kSampleCount, 77);
    SetBit(image_.coils, 12, true);
    SetBit(image_.discreteInputs, 3, true);
    image_.inputRegisters[9] = 5;
    WriteSettings("[SYSTEM]\nDESC=Line 4 press\n");

    InitSystemInfo(image_, Identity());

    EXPECT_EQ(GetHolding(image_, 500), 0);
    EXPECT_EQ(GetHolding(image_, reg::kSampleCount), 0);
    EXPECT_FALSE(GetBit(image_.coils, 12));
    EXPECT_FALSE(GetBit(image_.discreteInputs, 3));
    EXPECT_EQ(image_.inputRegisters[9], 0);
    EXPECT_EQ(FieldBytes(image_, reg::kDescription, 16), Padded("Line 4 press", 16)) << "restored";
    EXPECT_EQ(GetHolding(image_, reg::kIdentMarker), 1);
}

TEST_F(IdentificationFill, DescriptionAndLocationComeFromTheSettingsFile) {
    const std::string forty = "0123456789abcdefghijklmnopqrstuvwxyzABCD";
    struct Case {
        const char* name;
        const char* settings;  // nullptr: no settings file
        std::string description, location;
    };
    const Case cases[] = {
        {"no settings file", nullptr, "", ""},
        {"keys missing", "[SYSTEM]\nPort=5111\n", "", ""},
        {"values empty", "[SYSTEM]\nDESC=\nLocation=\n", "", ""},
        {"odd and even lengths", "[system]\ndesc=Kiln\nlocation=Hall 3\n", "Kiln", "Hall 3"},
        {"40 characters keep 31", "[SYSTEM]\nDESC=0123456789abcdefghijklmnopqrstuvwxyzABCD\n",
         forty.substr(0, 31), ""},
        {"31 characters", "[SYSTEM]\nLocation=0123456789abcdefghijklmnopqrstu\n", "",
         forty.substr(0, 31)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(Host.settingsPath);
        if (c.settings != nullptr) WriteSettings(c.settings);
        InitSystemInfo(image_, Identity());
        EXPECT_EQ(FieldBytes(image_, reg::kDescription, 16), Padded(c.description, 16));
        EXPECT_EQ(FieldBytes(image_, reg::kLocation, 16), Padded(c.location, 16));
        EXPECT_EQ(GetHolding(image_, reg::kDescription + 15) & 0xFF, 0) << "the last byte is never text";
    }
}

TEST_F(IdentificationFill, HostTextsAndMemoryFillTheirFields) {
    const std::string brand40 = "Sample Processor Family 9 Model 77 v2.5!";
    struct Case {
        const char* name;
        std::string host, domain, edition, brand;
        std::uint32_t totalMb;
        std::uint16_t reg102;
    };
    const Case cases[] = {
        {"odd host name", "bench-7", "plant.example", "Server 2008 R2", "Sample CPU", 8192, 8192},
        {"even host name, empty domain", "bench-77", "", "Ubuntu 24.04", "Sample CPU", 8192, 8192},
        {"31-character host name", std::string(31, 'h'), "d", "e", "b", 65535, 65535},
        {"memory above 65535 MB keeps its low 16 bits", "h", "d", "e", "b", 70000, 4464},
        {"brand of 40 fills its field with no zero byte", "h", "d", "e", brand40, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Host.host = c.host;
        Host.domain = c.domain;
        Host.edition = c.edition;
        Host.brand = c.brand;
        Host.totalMb = c.totalMb;
        InitSystemInfo(image_, Identity());
        EXPECT_EQ(FieldBytes(image_, reg::kHostName, 16), Padded(c.host, 16));
        EXPECT_EQ(FieldBytes(image_, reg::kDomainName, 16), Padded(c.domain, 16));
        EXPECT_EQ(FieldBytes(image_, reg::kOsEdition, 16), Padded(c.edition, 16));
        EXPECT_EQ(FieldBytes(image_, reg::kCpuBrand, 16), Padded(c.brand, 16));
        EXPECT_EQ(GetHolding(image_, reg::kTotalMemoryMb), c.reg102);
    }
}

TEST_F(IdentificationFill, FailedReadingsLeaveTheirFieldsAndTheRestGoesOn) {
    struct Case {
        const char* name;
        bool memoryOk, namesOk, editionOk;
    };
    const Case cases[] = {
        {"memory", false, true, true},
        {"network names", true, false, true},
        {"edition", true, true, false},
        {"all three", false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::memcpy(fill_.hostName, kPreviousHost, sizeof(kPreviousHost));
        Host.memoryOk = c.memoryOk;
        Host.namesOk = c.namesOk;
        Host.editionOk = c.editionOk;
        WriteSettings("[SYSTEM]\nDESC=Kiln\n");
        InitSystemInfo(image_, Identity());

        EXPECT_EQ(GetHolding(image_, reg::kTotalMemoryMb), c.memoryOk ? 8192 : 0xFFFF);
        EXPECT_EQ(FieldBytes(image_, reg::kHostName, 16), Padded(c.namesOk ? "bench-7" : "", 16));
        EXPECT_EQ(FieldBytes(image_, reg::kDomainName, 16), Padded(c.namesOk ? "plant.example" : "", 16));
        EXPECT_EQ(std::string(fill_.hostName), c.namesOk ? "bench-7" : "previous-host");
        EXPECT_EQ(FieldBytes(image_, reg::kOsEdition, 16), Padded(c.editionOk ? "Server 2008 R2" : "", 16));
        // The steps after a failure still run.
        EXPECT_EQ(FieldBytes(image_, reg::kDescription, 16), Padded("Kiln", 16));
        EXPECT_EQ(FieldBytes(image_, reg::kCpuBrand, 16), Padded("Sample CPU 1234", 16));
        EXPECT_EQ(GetHolding(image_, reg::kIdentMarker), 1);
        EXPECT_EQ(GetHolding(image_, reg::kBoardSpecVersion), 0x40) << "the board is still read";
    }
}

TEST_F(IdentificationFill, BoardFailurePatternsReachTheBoardAndMonitorRegisters) {
    struct Case {
        const char* name;
        std::uint32_t init;
        std::uint32_t failingValue;
        std::uint32_t unavailableValueRegister;  // 0: the status decides alone
        std::uint32_t unavailableMonitorRegister;
    };
    const Case cases[] = {
        {"start-up status 5", 5, 0xFFFFFFFF, 0, 0},
        {"firmware version fails", 0, 0x10002, 286, 0},
        {"pnp id fails", 0, 3, 246, 0},
        {"one monitor value fails", 0, 0x21008, 0, 34},
        {"identifier 0 fails", 0, 0, 216, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Host.boardInit = c.init;
        Host.failingValue = c.failingValue;
        InitSystemInfo(image_, Identity());
        UpdateSystemStatus(image_, Status());

        const bool ready = c.init == 0;
        for (auto [r, value] : kBoardValueRegisters) {
            bool unavailable = !ready || r == c.unavailableValueRegister;
            EXPECT_EQ(GetHolding(image_, r), unavailable ? 0xFFFF : value) << r;
        }
        for (std::uint32_t r : kBoardTextSlots) {
            EXPECT_EQ(FieldBytes(image_, r, 1) == std::string(2, '\0'), !ready) << r;
        }
        for (std::uint32_t r : kMonitorRegisters) {
            bool unavailable = !ready || r == c.unavailableMonitorRegister;
            EXPECT_EQ(GetHolding(image_, r) == 0xFFFF, unavailable) << r;
        }
        for (std::uint32_t r = 43; r <= 49; ++r) EXPECT_EQ(GetHolding(image_, r), 0) << r;
        // Nothing the board answered reaches the slot registers a value does not use.
        EXPECT_EQ(FieldBytes(image_, 207, 9), std::string(18, '\0'));
    }
}

TEST_F(IdentificationFill, TracesOnlyTheBoardStatusOfItsOwn) {
    DebugScreenProbe viewer;
    ASSERT_TRUE(viewer.open());
    Host.boardInit = 5;
    InitSystemInfo(image_, Identity());
    std::vector<std::string> traces;
    for (const std::string& block : viewer.blocks()) traces.emplace_back(block.c_str());
    EXPECT_EQ(traces, std::vector<std::string>{"\r\n Init = 5 "});
}
