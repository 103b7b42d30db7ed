#pragma once

#include <cstdint>
#include <ctime>

// Local calendar time with milliseconds, as the Windows clock gives it.
struct LocalTime {
    int year;    // e.g. 2026
    int month;   // 1-12
    int day;     // 1-31
    int hour;    // 0-23
    int minute;  // 0-59
    int second;  // 0-59
    int millisecond;
};

LocalTime GetLocalTimeNow();

// Seconds since 1970-01-01 00:00 UTC, in 64 bits on every build (the 32-bit Windows C
// runtime's time_t ends in January 2038).
std::int64_t UnixTimeNow();

// Thread-safe conversion of seconds since 1970 to local broken-down time, in 64 bits on
// every build. False, with out unspecified, when the system cannot convert it.
bool ToLocalTm(std::int64_t unixSeconds, std::tm& out);
