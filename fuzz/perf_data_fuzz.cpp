// Any performance-data block: the walk answers "not found" or a value, never reads
// outside the block. The block is copied into a buffer of its exact size so that the
// address sanitizer sees every byte past its end.
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/perf_data.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The first bytes choose what is looked for: object, counter and instance name.
    constexpr std::size_t kChoice = 12;
    if (size < kChoice) return 0;
    std::uint32_t objectIndex, counterIndex;
    std::memcpy(&objectIndex, data, 4);
    std::memcpy(&counterIndex, data + 4, 4);
    char name[5] = {};
    std::memcpy(name, data + 8, 4);

    std::vector<std::uint8_t> bytes(data + kChoice, data + size);
    PerfBlockView block{bytes.data(), bytes.size()};
    (void)PerfTimeStamp(block);
    std::int64_t object = FindPerfObject(block, objectIndex);
    if (object >= 0) {
        (void)GetCounterValue(block, static_cast<std::size_t>(object), counterIndex, name);
    }
    // Offsets handed in by a caller that did not look the object up first.
    (void)GetCounterValue(block, objectIndex % (bytes.size() + 1), counterIndex, name);
    // The readings the Windows half takes from a block.
    (void)ProcessorTimesOfBlock(block, kTotalProcessorTime);
    (void)ProcessorTimesOfBlock(block, {objectIndex, counterIndex, ""});  // an object without instances
    return 0;
}
