#include "platform/linux/proc_stat.h"

#include "platform/linux/kept_file.h"

#include <cstring>
#include <sstream>

#include "platform/perf_layout.h"

namespace {
constexpr std::int64_t k100nsPerSecond = 10000000;

// value x 10^7 / divisor without the product, which passes 2^63 for the counters of a
// large host after about a year.
std::int64_t To100ns(std::int64_t value, std::int64_t divisor) {
    return value / divisor * k100nsPerSecond + value % divisor * k100nsPerSecond / divisor;
}

void PutU32(std::uint8_t* at, std::uint32_t value) { std::memcpy(at, &value, sizeof value); }
void PutI64(std::uint8_t* at, std::int64_t value) { std::memcpy(at, &value, sizeof value); }

// Block layout: data block header, then one object of its header, one counter
// definition, one instance with its name, and the instance's counter block.
constexpr std::size_t kObject = perf::kBlockSize;
constexpr std::size_t kCounterDef = kObject + perf::kObjectSize;
constexpr std::size_t kInstance = kCounterDef + perf::kCounterSize;
constexpr std::size_t kInstanceLength = perf::kInstanceSize + 16;  // "_Total" in UTF-16, padded
constexpr std::size_t kCounters = kInstance + kInstanceLength;
constexpr std::size_t kCountersLength = 16;  // block length, then the 64-bit value
static_assert(kCounters + kCountersLength == kProcessorBlockSize);
}  // namespace

bool ParseProcessorTimes(const std::string& text, long clockTicks, ProcessorTimes& times) {
    if (clockTicks <= 0) return false;
    std::istringstream in(text);
    std::string line;
    std::int64_t idle = 0, elapsed = 0, processors = 0;
    bool haveTotal = false;
    while (std::getline(in, line)) {
        if (line.compare(0, 3, "cpu") != 0) continue;
        if (line.size() > 3 && line[3] != ' ') {
            ++processors;
            continue;
        }
        // user nice system idle iowait irq softirq steal; guest time is inside user.
        std::istringstream fields(line.substr(3));
        std::int64_t value[8] = {};
        for (std::int64_t& v : value) fields >> v;
        if (fields.fail()) return false;
        for (std::int64_t v : value) elapsed += v;
        idle = value[3] + value[4];
        haveTotal = true;
    }
    if (!haveTotal || processors == 0) return false;
    times.idle100ns = To100ns(idle, clockTicks * processors);
    times.elapsed100ns = To100ns(elapsed, clockTicks * processors);
    return true;
}

bool ReadProcessorTimes(const std::string& root, long clockTicks, ProcessorTimes& times) {
    KeptFile file(root + "proc/stat");
    std::string text;
    return file.Read(text) && ParseProcessorTimes(text, clockTicks, times);
}

std::size_t BuildProcessorBlock(const ProcessorTimes& times, std::uint8_t* buffer,
                                std::size_t capacity) {
    if (capacity < kProcessorBlockSize) return kProcessorBlockSize;
    std::uint8_t* b = buffer;
    std::memset(b, 0, kProcessorBlockSize);
    const char16_t signature[] = u"PERF";
    std::memcpy(b, signature, 8);
    PutU32(b + 8, 1);  // little endian
    PutU32(b + 20, static_cast<std::uint32_t>(kProcessorBlockSize));
    PutU32(b + perf::kBlockHeaderLength, perf::kBlockSize);
    PutU32(b + perf::kBlockNumObjectTypes, 1);
    PutI64(b + perf::kBlockPerfTime100nSec, times.elapsed100ns);

    PutU32(b + kObject + perf::kObjectTotalByteLength, kProcessorBlockSize - kObject);
    PutU32(b + kObject + perf::kObjectDefinitionLength, kInstance - kObject);
    PutU32(b + kObject + perf::kObjectHeaderLength, perf::kObjectSize);
    PutU32(b + kObject + perf::kObjectNameTitleIndex, kProcessorObjectIndex);
    PutU32(b + kObject + perf::kObjectNumCounters, 1);
    PutU32(b + kObject + perf::kObjectNumInstances, 1);

    PutU32(b + kCounterDef + perf::kCounterByteLength, perf::kCounterSize);
    PutU32(b + kCounterDef + perf::kCounterNameTitleIndex, kProcessorTimeCounterIndex);
    PutU32(b + kCounterDef + 32, 8);  // CounterSize
    PutU32(b + kCounterDef + perf::kCounterOffset, 8);

    const char16_t name[] = u"_Total";
    PutU32(b + kInstance + perf::kInstanceByteLength, kInstanceLength);
    PutU32(b + kInstance + perf::kInstanceNameOffset, perf::kInstanceSize);
    PutU32(b + kInstance + 20, sizeof name);  // NameLength
    std::memcpy(b + kInstance + perf::kInstanceSize, name, sizeof name);

    PutU32(b + kCounters + perf::kCounterBlockByteLength, kCountersLength);
    PutI64(b + kCounters + 8, times.idle100ns);
    return kProcessorBlockSize;
}
