#pragma once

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

// Thread-safe conversion of a time_t to local broken-down time.
bool ToLocalTm(std::time_t when, std::tm& out);
