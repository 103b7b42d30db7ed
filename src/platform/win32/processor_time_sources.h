#pragma once

// The two sources of the Windows processor times, each readable on its own so that both
// stay tested while a process uses only one (ReadProcessorTimes picks it once).

#include "platform/processor_times.h"

// GetSystemTimes: false when the system answers nothing.
bool ReadSystemProcessorTimes(ProcessorTimes& times);
// The performance data's idle-time counter and time stamp; meterStarting makes sure the
// system delivers the processor counters first.
ProcessorTimesRead ReadPerformanceDataProcessorTimes(bool meterStarting, ProcessorTimes& times);
