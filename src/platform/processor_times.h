#pragma once

// The processor time of the whole machine, for the CPU usage meter. Each target reads
// it in its own terms: Windows from its performance data (the idle-time counter and the
// time stamp of the block), Linux from /proc/stat.

#include <cstdint>

// Both figures are in 100-ns units from an origin of the system's choosing: only their
// changes between two readings mean anything.
struct ProcessorTimes {
    std::int64_t idle100ns = 0;     // time the processors spent idle
    std::int64_t elapsed100ns = 0;  // time that passed
};

enum class ProcessorTimesRead {
    kRead,       // the record holds this reading
    kNoFigures,  // nothing could be read this time; a later reading may succeed
};

// One reading of the system's figures; times is changed only when the answer is kRead.
// meterStarting is true for a meter's first reading: the Windows half then makes sure
// the system delivers its processor counters.
ProcessorTimesRead ReadProcessorTimes(bool meterStarting, ProcessorTimes& times);
