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

float LimitOf(const CpuInfoRecord& cpu, const WinRing0Api* driver) {
    float limit = 0.0f;
    if (TjMaxFromTable(cpu.family, cpu.model, cpu.stepping, limit)) return limit;
    return ReadTjMaxMsr(driver);
}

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

float ReadTjMaxMsr(const WinRing0Api* driver) {
    if (driver == nullptr) return kDefaultTjMax;
    std::uint32_t low = 0, high = 0;
    if (!driver->RdmsrTx(kTemperatureTargetMsr, &low, &high, kFirstProcessor)) return kDefaultTjMax;
    return static_cast<float>((low >> 16) & 0xFF);
}

float GetTjMax(CpuInfoRecord& cpu, const WinRing0Api* driver) {
    GetCpuGeneration(cpu);
    return LimitOf(cpu, driver);
}

bool IsSupportPackageTemperature(const CpuInfoRecord& cpu) {
    return cpu.maxStdLeaf > 6 && cpu.packageThermal != 0 && cpu.generation != 0;
}

bool ReadPackageTemperature(const CpuInfoRecord& cpu, const WinRing0Api* driver, std::int16_t& celsius) {
    if (!IsSupportPackageTemperature(cpu) || driver == nullptr) return false;
    std::uint32_t low = 0, high = 0;
    if (!driver->Rdmsr(kPackageThermalStatusMsr, &low, &high)) return false;
    std::int32_t readout = static_cast<std::int32_t>((low >> 16) & 0x7F);
    // The limit as GetTjMax gives it, without writing to the caller's record.
    std::int32_t limit = static_cast<std::int32_t>(LimitOf(cpu, driver));
    celsius = static_cast<std::int16_t>(limit - readout);
    return true;
}
