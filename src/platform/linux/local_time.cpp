#include "platform/local_time.h"

#include <sys/time.h>

bool ToLocalTm(std::time_t when, std::tm& out) { return localtime_r(&when, &out) != nullptr; }

LocalTime GetLocalTimeNow() {
    timeval now{};
    gettimeofday(&now, nullptr);
    std::tm tm{};
    ToLocalTm(now.tv_sec, tm);
    return LocalTime{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
                     tm.tm_min,         tm.tm_sec,     static_cast<int>(now.tv_usec / 1000)};
}
