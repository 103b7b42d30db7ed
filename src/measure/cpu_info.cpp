#include "measure/cpu_info.h"

#include <algorithm>
#include <cstring>
#include <string>

CpuInfoRecord CpuInfo;

namespace {

struct Replacement {
    const char* from;
    const char* to;
};

constexpr Replacement kBrandReplacements[] = {
    {"(R)", " "},
    {"(TM)", " "},
    {"(tm)", ""},
    {"CPU", ""},
    {"Quad-Core Processor", ""},
    {"Six-Core Processor", ""},
    {"Eight-Core Processor", ""},
};

constexpr int kSpaceCollapsePasses = 10;

// Replaces every occurrence from left to right; replaced text is not scanned again.
void ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
    std::size_t at = 0;
    while ((at = text.find(from, at)) != std::string::npos) {
        text.replace(at, from.size(), to);
        at += to.size();
    }
}

void Trim(std::string& text) {
    const char* space = " \t\n\v\f\r";
    std::size_t first = text.find_first_not_of(space);
    if (first == std::string::npos) {
        text.clear();
        return;
    }
    text = text.substr(first, text.find_last_not_of(space) - first + 1);
}

struct Generation {
    std::int32_t family;
    std::int32_t model;
    std::int32_t generation;
};

constexpr Generation kGenerations[] = {
    {6, 15, 2}, {6, 23, 2}, {6, 28, 3}, {6, 26, 4}, {6, 30, 4}, {6, 31, 4}, {6, 37, 4},
    {6, 44, 4}, {6, 46, 4}, {6, 47, 4}, {6, 42, 5}, {6, 45, 5}, {6, 58, 6}, {6, 62, 6},
    {6, 60, 7}, {6, 69, 7}, {6, 70, 7}, {15, 0, 1}, {15, 1, 1}, {15, 2, 1}, {15, 3, 1},
    {15, 4, 1}, {15, 6, 1},
};

void StoreRegisters(const CpuidRegisters& r, char* at) {
    std::memcpy(at, &r.eax, 4);
    std::memcpy(at + 4, &r.ebx, 4);
    std::memcpy(at + 8, &r.ecx, 4);
    std::memcpy(at + 12, &r.edx, 4);
}

// Only leaves 1 and 6 carry fields we keep, so only they are executed.
void ReadStandardLeaves(CpuidFunction cpuid, CpuInfoRecord& info) {
    if (info.maxStdLeaf >= 1) {
        std::uint32_t eax = cpuid(1, 0).eax;
        info.stepping = static_cast<std::int32_t>(eax & 0xF);
        info.family = static_cast<std::int32_t>((eax >> 8) & 0xF);
        info.model = static_cast<std::int32_t>(((eax >> 16) & 0xF) * 16 + ((eax >> 4) & 0xF));
    }
    if (info.maxStdLeaf >= 6) info.packageThermal = static_cast<std::int32_t>((cpuid(6, 0).eax >> 6) & 1);
}

void ReadBrandLeaves(CpuidFunction cpuid, CpuInfoRecord& info) {
    info.maxExtLeaf = cpuid(0x80000000u, 0).eax;
    std::memset(info.brand, 0, sizeof(info.brand));
    for (std::uint32_t leaf = 0x80000002u; leaf <= 0x80000004u; ++leaf) {
        if (info.maxExtLeaf < leaf) break;
        StoreRegisters(cpuid(leaf, 0), info.brand + 16 * (leaf - 0x80000002u));
    }
}

struct RunAtStart {
    RunAtStart() { DetectCpu(); }
};
// Defined after CpuInfo in this file, so CpuInfo is ready when this runs.
RunAtStart detectAtStart;

}  // namespace

void CleanBrand(char (&brand)[kBrandSize]) {
    std::string text(brand, strnlen(brand, sizeof(brand)));
    for (const Replacement& r : kBrandReplacements) ReplaceAll(text, r.from, r.to);
    for (int pass = 0; pass < kSpaceCollapsePasses; ++pass) ReplaceAll(text, "  ", " ");
    std::size_t at = text.find('@');
    if (at != std::string::npos && at > 0) text.erase(at);
    Trim(text);
    // Never longer than the raw text, so it fits; the copy stays bounded all the same.
    std::memset(brand, 0, sizeof(brand));
    std::memcpy(brand, text.data(), std::min(text.size(), sizeof(brand) - 1));
}

std::int32_t CpuGenerationOf(std::int32_t family, std::int32_t model) {
    for (const Generation& g : kGenerations) {
        if (g.family == family && g.model == model) return g.generation;
    }
    return 0;
}

void GetCpuGeneration(CpuInfoRecord& info) { info.generation = CpuGenerationOf(info.family, info.model); }

void DetectCpuFrom(CpuidFunction cpuid, CpuInfoRecord& info) {
    info.stepping = info.model = info.family = info.packageThermal = info.generation = 0;
    info.maxStdLeaf = static_cast<std::int32_t>(cpuid(0, 0).eax);
    ReadStandardLeaves(cpuid, info);
    ReadBrandLeaves(cpuid, info);
    CleanBrand(info.brand);
    info.generation = CpuGenerationOf(info.family, info.model);
}

void DetectCpu() { DetectCpuFrom(ExecuteCpuid, CpuInfo); }
