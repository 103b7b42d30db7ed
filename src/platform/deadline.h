#pragma once

// Waits that end at a moment on the steady clock, for the system's waits, which take
// whole milliseconds.

#include <chrono>
#include <climits>

using Deadline = std::chrono::steady_clock::time_point;

// Whole milliseconds from now until deadline, rounded up so that a wait of that long
// does not end before it; 0 once it has passed, and at most INT_MAX.
inline int MillisecondsUntil(Deadline deadline) {
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return 0;
    return left.count() > INT_MAX ? INT_MAX : static_cast<int>(left.count());
}
