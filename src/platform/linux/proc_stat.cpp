#include "platform/linux/proc_stat.h"

#include <cstdint>

#include "platform/linux/kept_file.h"
#include "platform/linux/proc_fields.h"

namespace {
constexpr std::int64_t k100nsPerSecond = 10000000;

// value x 10^7 / divisor without the product, which passes 2^63 for the counters of a
// large host after about a year.
std::int64_t To100ns(std::int64_t value, std::int64_t divisor) {
    return value / divisor * k100nsPerSecond + value % divisor * k100nsPerSecond / divisor;
}
}  // namespace

bool ParseProcStat(const std::string& text, long clockTicks, ProcessorTimes& times) {
    if (clockTicks <= 0) return false;
    constexpr std::uint64_t kMostTicks = static_cast<std::uint64_t>(INT64_MAX) / 8;
    std::int64_t idle = 0, elapsed = 0, processors = 0;
    bool haveTotal = false;
    std::size_t pos = 0;
    std::string_view line;
    while (NextProcLine(text, pos, line)) {
        if (line.substr(0, 3) != "cpu") continue;
        if (line.size() > 3 && line[3] != ' ') {
            ++processors;
            continue;
        }
        // user nice system idle iowait irq softirq steal; guest time is inside user.
        std::string_view fields = line.substr(3);
        std::int64_t value[8] = {};
        for (std::int64_t& v : value) {
            std::uint64_t field = 0;
            if (!NextProcField(fields, field) || field > kMostTicks) return false;
            v = static_cast<std::int64_t>(field);
        }
        elapsed = 0;
        for (std::int64_t v : value) elapsed += v;
        idle = value[3] + value[4];
        haveTotal = true;
    }
    if (!haveTotal || processors == 0) return false;
    times.idle100ns = To100ns(idle, clockTicks * processors);
    times.elapsed100ns = To100ns(elapsed, clockTicks * processors);
    return true;
}

bool ReadProcStat(const std::string& root, long clockTicks, ProcessorTimes& times) {
    KeptFile file(root + "proc/stat");
    std::string text;
    return file.Read(text) && ParseProcStat(text, clockTicks, times);
}
