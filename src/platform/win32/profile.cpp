#include "platform/profile.h"

#include <windows.h>

#include "platform/ini_file.h"

// A file that begins with a UTF-8 byte-order mark goes to our own reader and writer, which
// skip the mark: the platform's calls do not do so on every Windows version, and where
// they do not, the mark hides the first section. So both targets read such a file alike.

std::size_t ReadProfileValue(const char* section, const char* key, const char* fallback,
                              char* buffer, std::size_t size, const char* path) {
    if (IniFileHasBom(path)) return IniFileReadString(section, key, fallback, buffer, size, path);
    return GetPrivateProfileStringA(section, key, fallback, buffer, static_cast<DWORD>(size), path);
}

bool WriteProfileValue(const char* section, const char* key, const char* value,
                        const char* path) {
    if (IniFileHasBom(path)) return IniFileWriteString(section, key, value, path);
    return WritePrivateProfileStringA(section, key, value, path) != FALSE;
}

std::optional<std::vector<IniEntry>> ReadProfileSection(const char* section, const char* path) {
    return IniFileReadSection(section, path);
}
