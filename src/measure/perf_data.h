#pragma once

// Walking the performance-data block that the system delivers for one object (a
// PERF_DATA_BLOCK followed by its objects, counter definitions, instances and counter
// blocks). The block is outside input: every read is checked against its end, so a
// block whose lengths or offsets point elsewhere yields "not found", never a read
// past the block.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/perf_layout.h"


struct PerfBlockView {
    const std::uint8_t* data;
    std::size_t size;
};

// The counter value when the wanted instance is missing.
constexpr std::int64_t kPerfInstanceMissing = -1;

// PerfTime100nSec of the block; 0 when the block is too short to hold its header.
std::int64_t PerfTimeStamp(PerfBlockView block);

// Offset of the first object whose title index matches, or -1 when none does.
std::int64_t FindPerfObject(PerfBlockView block, std::uint32_t objectIndex);

// The 64-bit value of the counter with the given title index in the object at
// objectOffset: from its only counter block when the object has no instances,
// otherwise from the instance whose name equals instanceName regardless of case
// (kPerfInstanceMissing when none does). 0 when the object has no such counter or
// the value would lie outside the block.
std::int64_t GetCounterValue(PerfBlockView block, std::size_t objectOffset,
                             std::uint32_t counterIndex, const char* instanceName);

// One query of the value named valueName into buffer; *size holds the buffer's size
// on entry and may be changed by the call, as the registry does.
using PerfQueryFn = long (*)(const char* valueName, std::uint8_t* buffer, std::uint32_t* size);

// The reusable buffer of performance-data queries: starts at 102400 bytes, grows by
// 10240 bytes for every "more data" answer and never shrinks.
class PerfDataBuffer {
public:
    static constexpr std::uint32_t kInitialSize = 102400;
    static constexpr std::uint32_t kGrowStep = 10240;

    // Queries the object by its title index. A failed query leaves the zero-filled
    // buffer (a block without objects); an empty view means memory ran out.
    PerfBlockView Query(std::uint32_t objectIndex, PerfQueryFn query);
    std::size_t Capacity() const { return bytes_.size(); }

private:
    bool Resize(std::size_t size);
    std::vector<std::uint8_t> bytes_;
};

// The process-wide buffer queried through the system's performance data.
PerfBlockView GetPerformanceData(std::uint32_t objectIndex);
