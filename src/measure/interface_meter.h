#pragma once

// Received and sent byte rates of one network interface from its octet counters (32 or
// 64 bits wide, as the system keeps them), each smoothed over the last 8 samples with
// weights rising from the oldest (1) to the newest (8).

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/net_source.h"

// Where meters get their rows and clock; the system's by default.
struct NetSource {
    AdapterListResult (*listAdapters)(std::vector<std::string>& descriptions);
    bool (*readTable)(std::vector<InterfaceTableRow>& rows);
    bool (*readRow)(std::uint32_t index, InterfaceRow& row);
    std::int64_t (*clockFrequency)();
    std::int64_t (*clock)();
};
extern const NetSource kSystemNetSource;

struct RateSample {
    std::uint64_t bytes;
    std::uint32_t milliseconds;
};

// The newest samples of one direction, oldest first.
struct SampleWindow {
    static constexpr std::size_t kCapacity = 8;
    RateSample samples[kCapacity];
    std::size_t count = 0;
};

class InterfaceMeter {
public:
    explicit InterfaceMeter(const NetSource& source = kSystemNetSource);

    // Bytes one sample holds at most (16 TiB), so that the weighted sums cannot overflow.
    static constexpr std::uint64_t kMaxSampleBytes = std::uint64_t{1} << 44;

    // Appends a sample (dropping the oldest beyond 8) and returns the weighted mean of
    // the bytes per sample divided by the mean sample length, in bytes per second.
    static std::uint64_t AddSample(SampleWindow& list, std::uint64_t bytes,
                                   std::uint32_t milliseconds);

    // Each call reads the interface row once and takes one sample of its direction.
    std::uint64_t GetInRate();
    std::uint64_t GetOutRate();
    // Both directions from one read of the row: what a sample of the adapter costs.
    struct Rates {
        std::uint64_t in;
        std::uint64_t out;
        bool read = false;  // the interface row was read
    };
    Rates GetRates();

    // Takes the row's counters as the reference and its link speed; without a row the
    // speed is 0 and the counters count from the next row read.
    void Seed();

    std::uint32_t InterfaceIndex() const { return interfaceIndex_; }
    void SetInterfaceIndex(std::uint32_t index) { interfaceIndex_ = index; }
    std::uint64_t LinkSpeed() const { return linkSpeed_; }
    const NetSource& Source() const { return *source_; }

private:
    struct Direction {
        std::int64_t clockFrequency;
        std::int64_t clockReference;
        std::uint64_t lastOctets = 0;
        unsigned counterBits = 32;
        bool haveReference = true;
        SampleWindow samples;
    };
    std::uint64_t TakeSample(Direction& direction, bool rowRead, std::uint64_t octets,
                             unsigned counterBits);
    std::uint32_t ElapsedMilliseconds(Direction& direction);

    const NetSource* source_;
    std::uint64_t linkSpeed_ = 0;
    std::uint32_t interfaceIndex_ = 0;
    Direction out_;
    Direction in_;
};
