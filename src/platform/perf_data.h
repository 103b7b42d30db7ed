#pragma once

// Walking the performance-data block that Windows delivers for one object (a
// PERF_DATA_BLOCK followed by its objects, counter definitions, instances and counter
// blocks). Only the Windows half of the processor-time reader feeds it; it is portable
// so that it is tested and fuzzed on every build machine. The block is outside input:
// every read is checked against its end, so a block whose lengths or offsets point
// elsewhere yields "not found", never a read past the block.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/perf_layout.h"
#include "platform/processor_times.h"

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

// Which counter holds the processor's idle time, and where.
struct PerfCounterChoice {
    std::uint32_t object;
    std::uint32_t counter;
    const char* instance;  // "" for an object without instances
};
// The processor time of the Processor object's "_Total" instance.
constexpr PerfCounterChoice kTotalProcessorTime = {238, 6, "_Total"};

// The reading a block gives: the chosen counter as the idle time and the block's time
// stamp as the elapsed time. A missing object reads idle time 0 and a missing instance
// -1, so a load measured against them reads 100 while the time stamp runs.
ProcessorTimes ProcessorTimesOfBlock(PerfBlockView block, const PerfCounterChoice& choice);

// How a query of the performance data ended.
enum class PerfQueryAnswer { kOk, kMoreData, kFailed };

// One query of the value named valueName into buffer; *size holds the buffer's size
// on entry and may be changed by the call, as the registry does.
using PerfQueryFn = PerfQueryAnswer (*)(const char* valueName, std::uint8_t* buffer,
                                        std::uint32_t* size);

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
