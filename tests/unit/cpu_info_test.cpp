#include "measure/cpu_info.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

#include "measure/winring0.h"

namespace {

std::string Cleaned(const std::string& raw) {
    char brand[kBrandSize] = {};
    std::memcpy(brand, raw.data(), std::min(raw.size(), sizeof(brand) - 1));
    CleanBrand(brand);
    return brand;
}

// A processor described by the CPUID answers it gives; unlisted leaves answer zeros.
std::map<std::uint32_t, CpuidRegisters> FakeLeaves;
CpuidRegisters FakeCpuid(std::uint32_t leaf, std::uint32_t) {
    auto found = FakeLeaves.find(leaf);
    return found == FakeLeaves.end() ? CpuidRegisters{} : found->second;
}

// Spreads a 48-byte brand over the three brand leaves.
void SetBrandLeaves(const std::string& brand48) {
    for (std::uint32_t i = 0; i < 3; ++i) {
        CpuidRegisters r;
        std::memcpy(&r.eax, brand48.data() + 16 * i, 4);
        std::memcpy(&r.ebx, brand48.data() + 16 * i + 4, 4);
        std::memcpy(&r.ecx, brand48.data() + 16 * i + 8, 4);
        std::memcpy(&r.edx, brand48.data() + 16 * i + 12, 4);
        FakeLeaves[0x80000002u + i] = r;
    }
}

CpuInfoRecord Detect() {
    CpuInfoRecord info;
    info.generation = 99;
    info.stepping = 99;
    DetectCpuFrom(FakeCpuid, info);
    return info;
}

}  // namespace

TEST(CpuBrand, CleanUpFollowsItsStepsInOrder) {
    struct Case {
        const char* raw;
        const char* cleaned;
    };
    const Case cases[] = {
        {"Intel(R) Core(TM) i7-4770 CPU @ 3.40GHz", "Intel Core i7-4770"},
        {"       Intel(R) Xeon(TM) CPU 3.00GHz", "Intel Xeon 3.00GHz"},
        {"AMD FX(tm)-8350 Eight-Core Processor", "AMD FX-8350"},
        {"AMD Phenom(tm) II X4 965 Processor", "AMD Phenom II X4 965 Processor"},
        {"AMD Ryzen 5 3600 Six-Core Processor           ", "AMD Ryzen 5 3600"},
        {"AMD Opteron(tm) Quad-Core Processor 2376", "AMD Opteron 2376"},
        {"@ 3.40GHz odd", "@ 3.40GHz odd"},
        {"Intel(R)@(TM)", "Intel"},
        {"Case(r) cpu(Tm)", "Case(r) cpu(Tm)"},  // replacements are case-sensitive
        {"\t Intel Pentium(R) 4\r\n", "Intel Pentium 4"},
        {"", ""},
        {"                                                ", ""},
        // Each pass halves a run of spaces; ten passes collapse far more than 48.
        {"A                                              B", "A B"},
    };
    for (const Case& c : cases) EXPECT_EQ(Cleaned(c.raw), c.cleaned) << '"' << c.raw << '"';
}

TEST(CpuGeneration, TableMapsFamilyAndModel) {
    struct Case {
        int family, model, generation;
    };
    const Case cases[] = {
        {6, 15, 2}, {6, 23, 2}, {6, 28, 3}, {6, 26, 4}, {6, 47, 4}, {6, 42, 5}, {6, 45, 5},
        {6, 58, 6}, {6, 62, 6}, {6, 60, 7}, {6, 69, 7}, {6, 70, 7}, {15, 0, 1}, {15, 4, 1},
        {15, 6, 1}, {15, 5, 0}, {6, 61, 0}, {6, 0, 0},  {7, 60, 0}, {0, 0, 0},  {15, 15, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CpuGenerationOf(c.family, c.model), c.generation) << c.family << "/" << c.model;
}

TEST(CpuTjMax, FixedLimitsAndModelsThatKeepTheirLimitInTheRegister) {
    struct Case {
        int family, model, stepping;
        bool fromTable;
        float limit;
    };
    const Case cases[] = {
        {6, 15, 6, true, 90},   {6, 15, 11, true, 100}, {6, 15, 13, true, 95},
        {6, 23, 0, true, 100},  {6, 28, 10, true, 100}, {6, 28, 2, true, 90},
        {15, 5, 0, true, 100},  {15, 2, 9, true, 100},  {6, 61, 0, true, 100},
        {16, 60, 0, true, 100}, {6, 26, 0, false, 0},   {6, 45, 7, false, 0},
        {6, 58, 0, false, 0},   {6, 60, 3, false, 0},   {6, 70, 1, false, 0},
    };
    for (const Case& c : cases) {
        float limit = -1;
        EXPECT_EQ(TjMaxFromTable(c.family, c.model, c.stepping, limit), c.fromTable)
            << c.family << "/" << c.model << "/" << c.stepping;
        if (c.fromTable) {
            EXPECT_EQ(limit, c.limit) << c.family << "/" << c.model;
        }
    }
}

TEST(CpuTjMax, WithoutTheDriverLibraryTheRegisterLimitIs100) {
    ASSERT_EQ(ReadyWinRing0(), nullptr) << "no driver library is loaded in this process";
    const WinRing0Api* noDriver = nullptr;
    CpuInfoRecord cpu;
    cpu.family = 6;
    cpu.model = 60;
    EXPECT_EQ(ReadTjMaxMsr(noDriver), 100.0f);
    EXPECT_EQ(GetTjMax(cpu, noDriver), 100.0f);
    EXPECT_EQ(cpu.generation, 7);
    std::int16_t celsius = 123;
    cpu.maxStdLeaf = 13;
    cpu.packageThermal = 1;
    EXPECT_FALSE(ReadPackageTemperature(cpu, noDriver, celsius));
    EXPECT_EQ(celsius, 123);
}

TEST(CpuTemperatureSupport, NeedsLeafAbove6ThermalFlagAndKnownGeneration) {
    struct Case {
        int maxStdLeaf, packageThermal, generation;
        bool supported;
    };
    const Case cases[] = {
        {13, 1, 7, true}, {7, 1, 1, true}, {6, 1, 7, false}, {13, 0, 7, false}, {13, 1, 0, false},
    };
    for (const Case& c : cases) {
        CpuInfoRecord cpu;
        cpu.maxStdLeaf = c.maxStdLeaf;
        cpu.packageThermal = c.packageThermal;
        cpu.generation = c.generation;
        EXPECT_EQ(IsSupportPackageTemperature(cpu), c.supported) << c.maxStdLeaf << "," << c.generation;
    }
}

TEST(CpuDetection, FieldsComeFromTheirLeavesAndBits) {
    FakeLeaves.clear();
    FakeLeaves[0] = {13, 0, 0, 0};
    // Stepping 3, model 0xC, family 6, extended model 3, extended family 0xF (ignored).
    FakeLeaves[1] = {0x0FF306C3u, 0, 0, 0};
    FakeLeaves[6] = {0x40u, 0, 0, 0};
    FakeLeaves[0x80000000u] = {0x80000008u, 0, 0, 0};
    SetBrandLeaves(std::string("Intel(R) Core(TM) i7-4770 CPU @ 3.40GHz") + std::string(9, '\0'));
    CpuInfoRecord info = Detect();
    EXPECT_EQ(info.maxStdLeaf, 13);
    EXPECT_EQ(info.stepping, 3);
    EXPECT_EQ(info.family, 6);
    EXPECT_EQ(info.model, 60);
    EXPECT_EQ(info.packageThermal, 1);
    EXPECT_EQ(info.maxExtLeaf, 0x80000008u);
    EXPECT_STREQ(info.brand, "Intel Core i7-4770");
    EXPECT_EQ(info.generation, 7);
}

TEST(CpuDetection, MissingLeavesLeaveTheirFieldsEmpty) {
    struct Case {
        const char* name;
        std::uint32_t maxStd;
        std::uint32_t maxExt;
        int stepping, packageThermal;
        const char* brand;
    };
    const Case cases[] = {
        {"no leaf 1", 0, 0x80000004u, 0, 0, "AMD FX-8350"},
        {"leaf 6 missing", 5, 0x80000004u, 2, 0, "AMD FX-8350"},
        {"no brand leaves", 13, 0x80000001u, 2, 1, ""},
        {"no extended leaves", 13, 0x00000016u, 2, 1, ""},
        {"first brand leaf only", 13, 0x80000002u, 2, 1, "AMD FX-8350"},
    };
    for (const Case& c : cases) {
        FakeLeaves.clear();
        FakeLeaves[0] = {c.maxStd, 0, 0, 0};
        FakeLeaves[1] = {0x00000F02u, 0, 0, 0};  // family 15, model 0, stepping 2
        FakeLeaves[6] = {0x40u, 0, 0, 0};
        FakeLeaves[0x80000000u] = {c.maxExt, 0, 0, 0};
        std::string brand = "AMD FX(tm)-8350 Eight-Core Processor";
        brand.resize(48, '\0');
        // Only the first 16 bytes in leaf 0x80000002 matter for "first brand leaf only".
        SetBrandLeaves(c.maxExt == 0x80000002u ? std::string("AMD FX(tm)-8350 ") + std::string(32, 'Z') : brand);
        CpuInfoRecord info = Detect();
        EXPECT_EQ(info.stepping, c.stepping) << c.name;
        EXPECT_EQ(info.family, c.maxStd >= 1 ? 15 : 0) << c.name;
        EXPECT_EQ(info.generation, c.maxStd >= 1 ? 1 : 0) << c.name;
        EXPECT_EQ(info.packageThermal, c.packageThermal) << c.name;
        EXPECT_STREQ(info.brand, c.brand) << c.name;
    }
}

// DetectCpu ran during static initialisation, before the test runner's main.
TEST(CpuDetection, RealProcessorWasDetectedAtStart) {
    EXPECT_GT(CpuInfo.maxStdLeaf, 0);
    EXPECT_GT(CpuInfo.family, 0);
    EXPECT_GT(std::strlen(CpuInfo.brand), 0u);
    CpuInfoRecord again;
    DetectCpuFrom(ExecuteCpuid, again);
    EXPECT_STREQ(again.brand, CpuInfo.brand);
    EXPECT_EQ(again.model, CpuInfo.model);
}
