// The log path stored as the value "Parameters" of the service's own key.
#include <windows.h>

#include "diagnostics/diagnostics.h"
#include "program/service_entry.h"
#include "program/service_parameters.h"

namespace {

constexpr const char kServiceKey[] = "System\\CurrentControlSet\\Services\\TESKMod";
constexpr const char kValueName[] = "Parameters";

}  // namespace

int StoreLogPath() {
    HKEY key = nullptr;
    LONG result = RegOpenKeyA(HKEY_LOCAL_MACHINE, kServiceKey, &key);
    if (result != ERROR_SUCCESS) return static_cast<int>(result);
    unsigned char value[kParametersSize];
    ParametersFromLogPath(LogPathText(), value);
    result = RegSetValueExA(key, kValueName, 0, REG_BINARY, value, sizeof(value));
    RegCloseKey(key);
    return static_cast<int>(result);
}

int LoadLogPath() {
    HKEY key = nullptr;
    LONG result = RegOpenKeyA(HKEY_LOCAL_MACHINE, kServiceKey, &key);
    if (result != ERROR_SUCCESS) return static_cast<int>(result);
    unsigned char value[kParametersSize];
    DWORD size = sizeof(value);
    result = RegQueryValueExA(key, kValueName, nullptr, nullptr, value, &size);
    RegCloseKey(key);
    if (result != ERROR_SUCCESS) return static_cast<int>(result);  // longer values included
    char logPath[kLogPathSize];
    if (!LogPathFromParameters(value, size, logPath)) return ERROR_INVALID_DATA;
    SetLogPath(logPath);  // fits: the value was refused otherwise
    return 0;
}
