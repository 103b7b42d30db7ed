#include <cstdint>

#include "measure/cpu_info.h"
#include "measure/winring0.h"

namespace {

constexpr std::uint32_t kTemperatureTargetMsr = 0x1A2;
constexpr std::uint32_t kPackageThermalStatusMsr = 0x1B1;
constexpr std::uintptr_t kFirstProcessor = 1;
constexpr float kDefaultTjMax = 100.0f;

struct TjMaxEntry {
    std::int32_t model;
    std::int32_t stepping;  // -1: any stepping
    float limit;
};

// Family 6 models whose limit is fixed; the first matching row wins.
constexpr TjMaxEntry kFamily6Limits[] = {
    {15, 6, 90.0f}, {15, 11, 100.0f}, {15, -1, 95.0f},
    {23, -1, 100.0f},
    {28, 10, 100.0f}, {28, -1, 90.0f},
};

}  // namespace

bool TjMaxFromTable(std::int32_t family, std::int32_t model, std::int32_t stepping, float& limit) {
    if (family == 6) {
        for (const TjMaxEntry& e : kFamily6Limits) {
            if (e.model == model && (e.stepping == -1 || e.stepping == stepping)) {
                limit = e.limit;
                return true;
            }
        }
        if (CpuGenerationOf(family, model) >= 4) return false;
    }
    limit = kDefaultTjMax;
    return true;
}

float ReadTjMaxMsr() {
    if (!WinRing0Ready) return kDefaultTjMax;
    std::uint32_t low = 0, high = 0;
    if (!WinRing0.RdmsrTx(kTemperatureTargetMsr, &low, &high, kFirstProcessor)) return kDefaultTjMax;
    return static_cast<float>((low >> 16) & 0xFF);
}

float GetTjMax() {
    GetCpuGeneration();
    float limit = 0.0f;
    if (TjMaxFromTable(CpuInfo.family, CpuInfo.model, CpuInfo.stepping, limit)) return limit;
    return ReadTjMaxMsr();
}

bool IsSupportPackageTemperature() {
    return CpuInfo.maxStdLeaf > 6 && CpuInfo.packageThermal != 0 && CpuInfo.generation != 0;
}

bool ReadPackageTemperature(std::int16_t& celsius) {
    if (!IsSupportPackageTemperature() || !WinRing0Ready) return false;
    std::uint32_t low = 0, high = 0;
    if (!WinRing0.Rdmsr(kPackageThermalStatusMsr, &low, &high)) return false;
    std::int32_t readout = static_cast<std::int32_t>((low >> 16) & 0x7F);
    std::int32_t limit = static_cast<std::int32_t>(GetTjMax());
    celsius = static_cast<std::int16_t>(limit - readout);
    return true;
}
