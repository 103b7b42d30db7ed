// Without its key under the Application log, Event Viewer shows the service's entries as
// "The description for Event ID 0 ... cannot be found" instead of their text.
#include "event_source.h"

#include <windows.h>

#include <cstring>

namespace {

constexpr const char kSourceKey[] =
    "SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\TESKMod";
constexpr DWORD kTypesWritten = EVENTLOG_ERROR_TYPE | EVENTLOG_WARNING_TYPE;

}  // namespace

int RegisterEventMessageFile(const char* executablePath) {
    HKEY key = nullptr;
    LONG result = RegCreateKeyExA(HKEY_LOCAL_MACHINE, kSourceKey, 0, nullptr,
                                  REG_OPTION_NON_VOLATILE, KEY_SET_VALUE, nullptr, &key, nullptr);
    if (result != ERROR_SUCCESS) return static_cast<int>(result);
    result = RegSetValueExA(key, "EventMessageFile", 0, REG_EXPAND_SZ,
                            reinterpret_cast<const BYTE*>(executablePath),
                            static_cast<DWORD>(std::strlen(executablePath) + 1));
    if (result == ERROR_SUCCESS) {
        result =
            RegSetValueExA(key, "TypesSupported", 0, REG_DWORD,
                           reinterpret_cast<const BYTE*>(&kTypesWritten), sizeof(kTypesWritten));
    }
    RegCloseKey(key);
    return static_cast<int>(result);
}

int RemoveEventMessageFile() {
    LONG result = RegDeleteKeyA(HKEY_LOCAL_MACHINE, kSourceKey);
    return result == ERROR_FILE_NOT_FOUND ? 0 : static_cast<int>(result);
}
