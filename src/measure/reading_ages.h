#pragma once

// When each source of the published figures last gave a good reading, so that a figure
// left over from a reading that stopped working can be told from a current one. The
// sampler marks its sources, the status refresh its own; anyone reads the ages. Each
// moment is one atomic store: no lock.

#include <atomic>
#include <chrono>
#include <cstdint>

enum class FigureSource : int {
    kProcessorLoad,
    kNetwork,
    kMemory,
    kPackageTemperature,
    kBoardMonitor,
    kVolumes,
};
constexpr int kFigureSourceCount = 6;

// The source's label on the metrics page ("processor_load", "network", ...).
const char* FigureSourceName(FigureSource source);

class ReadingAges {
public:
    using Clock = std::chrono::steady_clock;
    explicit ReadingAges(Clock::time_point (*now)() = Clock::now) : now_(now) {}
    ReadingAges(const ReadingAges&) = delete;
    ReadingAges& operator=(const ReadingAges&) = delete;

    // source gave a good reading now.
    void Good(FigureSource source);

    // Whole seconds since source's last good reading (0 when the clock reads earlier than
    // it); -1 when it never gave one.
    std::int64_t AgeSeconds(FigureSource source) const;

private:
    static constexpr Clock::rep kNever = INT64_MIN;
    Clock::time_point (*const now_)();
    std::atomic<Clock::rep> last_[kFigureSourceCount] = {kNever, kNever, kNever, kNever, kNever, kNever};
};
