#include "platform/perf_data.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <stdexcept>

namespace {
// Offsets are carried in 64 bits so that adding two 32-bit lengths never wraps, on
// the 32-bit build either.
bool Fits(PerfBlockView block, std::uint64_t offset, std::uint64_t length) {
    return offset <= block.size && length <= block.size - offset;
}

std::uint32_t U32At(PerfBlockView block, std::uint64_t offset) {
    std::uint32_t value;
    std::memcpy(&value, block.data + offset, sizeof value);
    return value;
}

bool ReadU32(PerfBlockView block, std::uint64_t offset, std::uint32_t& value) {
    if (!Fits(block, offset, sizeof value)) return false;
    value = U32At(block, offset);
    return true;
}

bool ReadI64(PerfBlockView block, std::uint64_t offset, std::int64_t& value) {
    if (!Fits(block, offset, sizeof value)) return false;
    std::memcpy(&value, block.data + offset, sizeof value);
    return true;
}

char FoldCase(unsigned c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); }

// Compares the zero-terminated UTF-16 name at offset with an ASCII name, ignoring the
// case of letters. A name that runs to the end of the block matches nothing.
bool NameMatches(PerfBlockView block, std::uint64_t offset, const char* wanted) {
    for (std::size_t i = 0;; ++i, offset += 2) {
        if (!Fits(block, offset, 2)) return false;
        unsigned unit = block.data[offset] | (block.data[offset + 1] << 8);
        unsigned char want = static_cast<unsigned char>(wanted[i]);
        if (unit == 0 || want == 0) return unit == want;
        if (unit > 0x7F || FoldCase(unit) != FoldCase(want)) return false;
    }
}

// CounterOffset of the first definition with the title index, or false.
bool FindCounterDefinition(PerfBlockView block, std::uint64_t object, std::uint32_t counterIndex,
                           std::uint32_t& counterOffset) {
    std::uint64_t at = object + U32At(block, object + perf::kObjectHeaderLength);
    std::uint32_t count = U32At(block, object + perf::kObjectNumCounters);
    for (std::uint32_t i = 0; i < count && Fits(block, at, perf::kCounterSize); ++i) {
        if (U32At(block, at + perf::kCounterNameTitleIndex) == counterIndex) {
            counterOffset = U32At(block, at + perf::kCounterOffset);
            return true;
        }
        std::uint32_t length = U32At(block, at + perf::kCounterByteLength);
        if (length == 0) return false;  // the same definition again: it did not match
        at += length;
    }
    return false;
}

// Offset of the counter block of the named instance, or false.
bool FindInstanceCounters(PerfBlockView block, std::uint64_t object, const char* name,
                          std::uint64_t& counters) {
    std::int32_t count = static_cast<std::int32_t>(U32At(block, object + perf::kObjectNumInstances));
    std::uint64_t at = object + U32At(block, object + perf::kObjectDefinitionLength);
    for (std::int32_t i = 0; i < count && Fits(block, at, perf::kInstanceSize); ++i) {
        std::uint64_t own = at + U32At(block, at + perf::kInstanceByteLength);
        if (NameMatches(block, at + U32At(block, at + perf::kInstanceNameOffset), name)) {
            counters = own;
            return true;
        }
        std::uint32_t blockLength;
        if (!ReadU32(block, own + perf::kCounterBlockByteLength, blockLength)) return false;
        if (own + blockLength == at) return false;  // no step forward
        at = own + blockLength;
    }
    return false;
}
}  // namespace

std::int64_t PerfTimeStamp(PerfBlockView block) {
    std::int64_t stamp = 0;
    return ReadI64(block, perf::kBlockPerfTime100nSec, stamp) ? stamp : 0;
}

std::int64_t FindPerfObject(PerfBlockView block, std::uint32_t objectIndex) {
    std::uint32_t header, count;
    if (!ReadU32(block, perf::kBlockHeaderLength, header) ||
        !ReadU32(block, perf::kBlockNumObjectTypes, count))
        return -1;
    std::uint64_t at = header;
    for (std::uint32_t i = 0; i < count && Fits(block, at, perf::kObjectSize); ++i) {
        if (U32At(block, at + perf::kObjectNameTitleIndex) == objectIndex) {
            return static_cast<std::int64_t>(at);
        }
        std::uint32_t length = U32At(block, at + perf::kObjectTotalByteLength);
        if (length == 0) return -1;  // the same object again: it did not match
        at += length;
    }
    return -1;
}

std::int64_t GetCounterValue(PerfBlockView block, std::size_t objectOffset,
                             std::uint32_t counterIndex, const char* instanceName) {
    if (!Fits(block, objectOffset, perf::kObjectSize)) return 0;
    std::uint32_t counterOffset;
    if (!FindCounterDefinition(block, objectOffset, counterIndex, counterOffset)) return 0;

    std::uint64_t counters;
    auto instances = static_cast<std::int32_t>(U32At(block, objectOffset + perf::kObjectNumInstances));
    if (instances == perf::kNoInstances) {
        counters = objectOffset + U32At(block, objectOffset + perf::kObjectDefinitionLength);
    } else if (!FindInstanceCounters(block, objectOffset, instanceName, counters)) {
        return kPerfInstanceMissing;
    }
    std::int64_t value = 0;
    return ReadI64(block, counters + counterOffset, value) ? value : 0;
}

ProcessorTimes ProcessorTimesOfBlock(PerfBlockView block, const PerfCounterChoice& choice) {
    ProcessorTimes times;
    std::int64_t object = FindPerfObject(block, choice.object);
    if (object >= 0) {
        times.idle100ns = GetCounterValue(block, static_cast<std::size_t>(object), choice.counter,
                                          choice.instance);
    }
    times.elapsed100ns = PerfTimeStamp(block);
    return times;
}

bool PerfDataBuffer::Resize(std::size_t size) {
    try {
        bytes_.resize(size);
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    } catch (const std::length_error&) {
        return false;
    }
}

PerfBlockView PerfDataBuffer::Query(std::uint32_t objectIndex, PerfQueryFn query) {
    // A source that keeps asking for more is cut off here rather than eating memory.
    constexpr std::uint64_t kLargestBuffer = 16u << 20;
    if (bytes_.empty() && !Resize(kInitialSize)) return {nullptr, 0};

    char valueName[16];
    std::snprintf(valueName, sizeof valueName, "%d", static_cast<int>(objectIndex));
    std::memset(bytes_.data(), 0, bytes_.size());
    auto size = static_cast<std::uint32_t>(bytes_.size());
    PerfQueryAnswer answer = query(valueName, bytes_.data(), &size);
    while (answer == PerfQueryAnswer::kMoreData) {
        // Grow from what the query left, but never below the current size, so every
        // retry makes the buffer larger.
        std::uint64_t grown = (size > bytes_.size() ? size : bytes_.size()) + std::uint64_t{kGrowStep};
        if (grown > kLargestBuffer || !Resize(static_cast<std::size_t>(grown))) return {nullptr, 0};
        size = static_cast<std::uint32_t>(grown);
        answer = query(valueName, bytes_.data(), &size);
    }
    // Whatever a failed query left behind is not data: walk an empty block instead.
    if (answer != PerfQueryAnswer::kOk) std::memset(bytes_.data(), 0, bytes_.size());
    return {bytes_.data(), bytes_.size()};
}
