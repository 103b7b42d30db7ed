#pragma once

// Builds synthetic performance-data blocks: a data block header followed by objects,
// each with its counter definitions and either one counter block (no instances) or
// instances with their names and counter blocks. Counter i of a counter block sits at
// offset 8 + 8 x i.

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/perf_data.h"

struct TestInstance {
    std::u16string name;
    std::vector<std::int64_t> values;
};

struct TestObject {
    std::uint32_t titleIndex;
    std::vector<std::uint32_t> counters;  // title indexes
    bool noInstances;
    std::vector<std::int64_t> values;     // the counter block when noInstances
    std::vector<TestInstance> instances;
};

inline void Put32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
    std::memcpy(&b[at], &v, 4);
}
inline void Put64(std::vector<std::uint8_t>& b, std::size_t at, std::int64_t v) {
    std::memcpy(&b[at], &v, 8);
}

inline void AppendCounterBlock(std::vector<std::uint8_t>& b, const std::vector<std::int64_t>& v) {
    std::size_t at = b.size();
    b.resize(at + 8 + 8 * v.size());
    Put32(b, at, static_cast<std::uint32_t>(8 + 8 * v.size()));
    for (std::size_t i = 0; i < v.size(); ++i) Put64(b, at + 8 + 8 * i, v[i]);
}

inline void AppendObject(std::vector<std::uint8_t>& b, const TestObject& o) {
    std::size_t object = b.size();
    b.resize(object + perf::kObjectSize + perf::kCounterSize * o.counters.size());
    Put32(b, object + perf::kObjectHeaderLength, perf::kObjectSize);
    Put32(b, object + perf::kObjectNameTitleIndex, o.titleIndex);
    Put32(b, object + perf::kObjectNumCounters, static_cast<std::uint32_t>(o.counters.size()));
    Put32(b, object + perf::kObjectNumInstances,
          o.noInstances ? 0xFFFFFFFFu : static_cast<std::uint32_t>(o.instances.size()));
    for (std::size_t i = 0; i < o.counters.size(); ++i) {
        std::size_t def = object + perf::kObjectSize + perf::kCounterSize * i;
        Put32(b, def + perf::kCounterByteLength, perf::kCounterSize);
        Put32(b, def + perf::kCounterNameTitleIndex, o.counters[i]);
        Put32(b, def + perf::kCounterOffset, static_cast<std::uint32_t>(8 + 8 * i));
    }
    Put32(b, object + perf::kObjectDefinitionLength, static_cast<std::uint32_t>(b.size() - object));
    if (o.noInstances) AppendCounterBlock(b, o.values);
    for (const TestInstance& inst : o.instances) {
        std::size_t at = b.size();
        std::size_t nameBytes = (inst.name.size() + 1) * 2;
        std::size_t length = perf::kInstanceSize + (nameBytes + 7) / 8 * 8;
        b.resize(at + length);
        Put32(b, at + perf::kInstanceByteLength, static_cast<std::uint32_t>(length));
        Put32(b, at + perf::kInstanceNameOffset, perf::kInstanceSize);
        std::memcpy(&b[at + perf::kInstanceSize], inst.name.c_str(), nameBytes);
        AppendCounterBlock(b, inst.values);
    }
    Put32(b, object + perf::kObjectTotalByteLength, static_cast<std::uint32_t>(b.size() - object));
}

inline std::vector<std::uint8_t> BuildPerfBlock(std::int64_t stamp,
                                                const std::vector<TestObject>& objects) {
    std::vector<std::uint8_t> b(perf::kBlockSize, 0);
    Put32(b, perf::kBlockHeaderLength, perf::kBlockSize);
    Put32(b, perf::kBlockNumObjectTypes, static_cast<std::uint32_t>(objects.size()));
    Put64(b, perf::kBlockPerfTime100nSec, stamp);
    for (const TestObject& o : objects) AppendObject(b, o);
    return b;
}

inline PerfBlockView ViewOf(const std::vector<std::uint8_t>& b) { return {b.data(), b.size()}; }
