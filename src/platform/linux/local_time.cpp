#include "platform/local_time.h"

#include <sys/time.h>

std::int64_t UnixTimeNow() { return static_cast<std::int64_t>(std::time(nullptr)); }

bool ToLocalTm(std::int64_t unixSeconds, std::tm& out) {
    std::time_t when = static_cast<std::time_t>(unixSeconds);
    if (static_cast<std::int64_t>(when) != unixSeconds) return false;  // a narrower time_t
    return localtime_r(&when, &out) != nullptr;
}

LocalTime GetLocalTimeNow() {
    timeval now{};
    gettimeofday(&now, nullptr);
    std::tm tm{};
    ToLocalTm(now.tv_sec, tm);
    return LocalTime{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
                     tm.tm_min,         tm.tm_sec,     static_cast<int>(now.tv_usec / 1000)};
}
