// Processor time from /proc/stat: idle plus I/O wait against the time of all states,
// averaged over the processors, so that the figures advance with the wall clock.

#include "platform/processor_times.h"

#include <unistd.h>

#include <string>

#include "platform/linux/kept_file.h"
#include "platform/linux/proc_stat.h"

// Linux delivers its processor times without being asked: a starting meter needs
// nothing more.
ProcessorTimesRead ReadProcessorTimes(bool /*meterStarting*/, ProcessorTimes& times) {
    // The processor meter reads it every second: it stays open.
    static KeptFile* stat = new KeptFile("/proc/stat");  // used to the process's end
    static const long clockTicks = sysconf(_SC_CLK_TCK);
    thread_local std::string text;
    if (!stat->Read(text) || !ParseProcStat(text, clockTicks, times)) {
        return ProcessorTimesRead::kNoFigures;
    }
    return ProcessorTimesRead::kRead;
}
