/*
 * Keeps one raw clock tick count per source in an atomic slot picked by the enum's value, and
 * turns it into an age when asked.
 */
#include "measure/reading_ages.h"

namespace {
// The order must follow FigureSource's enumerators, since FigureSourceName indexes this array by
// their value.
constexpr const char* kNames[kFigureSourceCount] = {"processor_load", "network", "memory",
                                                     "package_temperature", "board_monitor", "volumes"};
}  // namespace

const char* FigureSourceName(FigureSource source) { return kNames[static_cast<int>(source)]; }

void ReadingAges::Good(FigureSource source) {
    last_[static_cast<int>(source)].store(now_().time_since_epoch().count());
}

std::int64_t ReadingAges::AgeSeconds(FigureSource source) const {
    const Clock::rep last = last_[static_cast<int>(source)].load();
    if (last == kNever) return -1;
    const Clock::duration age = now_().time_since_epoch() - Clock::duration(last);
    if (age < Clock::duration::zero()) return 0;
    return std::chrono::duration_cast<std::chrono::seconds>(age).count();
}
