#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/cpuid.h"

constexpr std::size_t kBrandSize = 64;

struct WinRing0Api;

// What CPUID told us about the processor. CpuInfo, this processor's record, is filled
// once during static initialisation and only read afterwards; the routines below take
// the record they describe.
struct CpuInfoRecord {
    std::int32_t maxStdLeaf = 0;
    std::int32_t stepping = 0;
    std::int32_t model = 0;   // extended model x 16 + model
    std::int32_t family = 0;  // base family only
    std::int32_t packageThermal = 0;  // 0 or 1
    std::uint32_t maxExtLeaf = 0;
    char brand[kBrandSize] = {};  // cleaned brand text
    std::int32_t generation = 0;  // 0 = not recognised
};

extern CpuInfoRecord CpuInfo;

using CpuidFunction = CpuidRegisters (*)(std::uint32_t leaf, std::uint32_t subleaf);

// Fills info from the given CPUID source; DetectCpu uses the real instruction.
void DetectCpuFrom(CpuidFunction cpuid, CpuInfoRecord& info);
// Runs once during static initialisation; callable again (it gives the same record).
void DetectCpu();

// Cleans a raw brand string in place: trademarks and core-count words removed, runs of
// spaces collapsed, the clock speed after "@" cut, white space trimmed.
void CleanBrand(char (&brand)[kBrandSize]);

// Generation code of a family and model, 0 when the table does not know it.
std::int32_t CpuGenerationOf(std::int32_t family, std::int32_t model);
// Sets info.generation from info's family and model.
void GetCpuGeneration(CpuInfoRecord& info);

// Temperature limit from the fixed table. False when the processor keeps its limit in
// the temperature-target register instead (limit untouched).
bool TjMaxFromTable(std::int32_t family, std::int32_t model, std::int32_t stepping, float& limit);

// The driver argument below is the driver library's bound calls, nullptr while the
// library is not ready (ReadyWinRing0 gives the one this process loaded).

// Temperature limit of the processor in degrees Celsius, after setting its generation
// from its family and model.
float GetTjMax(CpuInfoRecord& cpu, const WinRing0Api* driver);
// Temperature target field of register 0x1A2 read on the first processor; 100 when the
// driver library is not ready or the read fails.
float ReadTjMaxMsr(const WinRing0Api* driver);

// Package temperature can be read: leaf 6 beyond the highest leaf, the package thermal
// flag set and a known generation.
bool IsSupportPackageTemperature(const CpuInfoRecord& cpu);
// Limit minus the digital readout of register 0x1B1, in degrees Celsius. False when the
// package temperature is not supported, the driver library is not ready or the read
// fails (value untouched).
bool ReadPackageTemperature(const CpuInfoRecord& cpu, const WinRing0Api* driver, std::int16_t& celsius);
