#include "platform/perf_source.h"

#include <windows.h>

namespace {
OsClass ClassOfVersion() {
    OSVERSIONINFOA version{};
    version.dwOSVersionInfoSize = sizeof version;
    if (!GetVersionExA(&version)) return OsClass::kOther;
    if (version.dwPlatformId == VER_PLATFORM_WIN32_WINDOWS) return OsClass::k9x;
    if (version.dwPlatformId != VER_PLATFORM_WIN32_NT) return OsClass::kOther;
    return version.dwMajorVersion == 4 ? OsClass::kNt4 : OsClass::kNt5OrLater;
}

// Sets "Disable Performance Counters" to 0 under one service's Performance key.
bool ClearDisableFlag(const char* keyPath) {
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, keyPath, 0, KEY_WRITE, &key) != ERROR_SUCCESS) {
        return false;
    }
    DWORD zero = 0;
    RegSetValueExA(key, "Disable Performance Counters", 0, REG_DWORD,
                   reinterpret_cast<const BYTE*>(&zero), sizeof zero);
    RegCloseKey(key);
    return true;
}
}  // namespace

OsClass QueryOsClass() {
    static const OsClass fixed = ClassOfVersion();
    return fixed;
}

long QueryPerformanceValue(const char* valueName, std::uint8_t* buffer, std::uint32_t* size) {
    DWORD length = *size;
    LONG result = RegQueryValueExA(HKEY_PERFORMANCE_DATA, valueName, nullptr, nullptr, buffer,
                                   &length);
    *size = length;
    return result;
}

int EnablePerformanceCounters() {
    if (!ClearDisableFlag("SYSTEM\\CurrentControlSet\\Services\\PerfOS\\Performance")) return 0;
    if (!ClearDisableFlag("SYSTEM\\CurrentControlSet\\Services\\PerfProc\\Performance")) return 0;
    return 1;
}
