#pragma once

// The layout of the performance-data block that Windows delivers, as the walker of
// perf_data.h reads it (and the tests' synthetic blocks write it).

#include <cstddef>
#include <cstdint>

// Byte offsets of the fields we read, as the documented structures lay them out (the
// same on 32-bit and 64-bit Windows).
namespace perf {
constexpr std::size_t kBlockHeaderLength = 24;     // PERF_DATA_BLOCK.HeaderLength
constexpr std::size_t kBlockNumObjectTypes = 28;   // PERF_DATA_BLOCK.NumObjectTypes
constexpr std::size_t kBlockPerfTime100nSec = 72;  // PERF_DATA_BLOCK.PerfTime100nSec
constexpr std::size_t kBlockSize = 88;

constexpr std::size_t kObjectTotalByteLength = 0;
constexpr std::size_t kObjectDefinitionLength = 4;
constexpr std::size_t kObjectHeaderLength = 8;
constexpr std::size_t kObjectNameTitleIndex = 12;
constexpr std::size_t kObjectNumCounters = 32;
constexpr std::size_t kObjectNumInstances = 40;
constexpr std::size_t kObjectSize = 64;

constexpr std::size_t kCounterByteLength = 0;
constexpr std::size_t kCounterNameTitleIndex = 4;
constexpr std::size_t kCounterOffset = 36;
constexpr std::size_t kCounterSize = 40;

constexpr std::size_t kInstanceByteLength = 0;
constexpr std::size_t kInstanceNameOffset = 16;
constexpr std::size_t kInstanceSize = 24;

constexpr std::size_t kCounterBlockByteLength = 0;

constexpr std::int32_t kNoInstances = -1;  // PERF_NO_INSTANCES
}  // namespace perf
