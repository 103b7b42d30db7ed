#include "platform/local_time.h"

#include <windows.h>

namespace {

// File time counts 100 ns steps from 1601-01-01; Unix time seconds from 1970-01-01.
constexpr std::int64_t kUnixEpochInFileTime = 116444736000000000;
constexpr std::int64_t kFileTimePerSecond = 10000000;
// The last second SYSTEMTIME can hold (30827-12-31 23:59:59 UTC).
constexpr std::int64_t kLastConvertible = 910692730085;

}  // namespace

std::int64_t UnixTimeNow() {
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    std::int64_t ticks = static_cast<std::int64_t>(
        static_cast<std::uint64_t>(now.dwHighDateTime) << 32 | now.dwLowDateTime);
    return (ticks - kUnixEpochInFileTime) / kFileTimePerSecond;
}

// Through the system's own calendar calls rather than the C runtime, whose 32-bit
// conversion fails after January 2038 (and whose 64-bit one Windows XP may lack).
bool ToLocalTm(std::int64_t unixSeconds, std::tm& out) {
    if (unixSeconds < -kUnixEpochInFileTime / kFileTimePerSecond || unixSeconds > kLastConvertible) {
        return false;
    }
    std::uint64_t ticks = static_cast<std::uint64_t>(unixSeconds * kFileTimePerSecond + kUnixEpochInFileTime);
    FILETIME utcTime{static_cast<DWORD>(ticks & 0xFFFFFFFFu), static_cast<DWORD>(ticks >> 32)};
    SYSTEMTIME utc{};
    SYSTEMTIME local{};
    if (!FileTimeToSystemTime(&utcTime, &utc) || !SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local)) {
        return false;
    }
    out = std::tm{};
    out.tm_year = local.wYear - 1900;
    out.tm_mon = local.wMonth - 1;
    out.tm_mday = local.wDay;
    out.tm_hour = local.wHour;
    out.tm_min = local.wMinute;
    out.tm_sec = local.wSecond;
    out.tm_wday = local.wDayOfWeek;
    return true;
}

LocalTime GetLocalTimeNow() {
    SYSTEMTIME st{};
    GetLocalTime(&st);
    return LocalTime{st.wYear, st.wMonth,  st.wDay,          st.wHour,
                     st.wMinute, st.wSecond, st.wMilliseconds};
}
