#pragma once

// The processor times of /proc/stat, averaged over the processors: the idle time (idle
// plus I/O wait) and the elapsed time (the sum of all states).

#include <string>

#include "platform/processor_times.h"

// The times of a /proc/stat text; clockTicks is the kernel's tick rate (USER_HZ). False,
// and times untouched, when its "cpu" lines cannot be read.
bool ParseProcStat(const std::string& text, long clockTicks, ProcessorTimes& times);

// Reads root + "proc/stat" as ParseProcStat does; false also without the file.
bool ReadProcStat(const std::string& root, long clockTicks, ProcessorTimes& times);
