#include "platform/local_time.h"

#include <windows.h>

bool ToLocalTm(std::time_t when, std::tm& out) { return localtime_s(&out, &when) == 0; }

LocalTime GetLocalTimeNow() {
    SYSTEMTIME st{};
    GetLocalTime(&st);
    return LocalTime{st.wYear, st.wMonth,  st.wDay,          st.wHour,
                     st.wMinute, st.wSecond, st.wMilliseconds};
}
