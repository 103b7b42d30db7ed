#include "platform/profile.h"

#include "platform/ini_file.h"

std::size_t ReadProfileValue(const char* section, const char* key, const char* fallback,
                              char* buffer, std::size_t size, const char* path) {
    return IniFileReadString(section, key, fallback, buffer, size, path);
}

bool WriteProfileValue(const char* section, const char* key, const char* value,
                        const char* path) {
    return IniFileWriteString(section, key, value, path);
}

std::optional<std::vector<IniEntry>> ReadProfileSection(const char* section, const char* path) {
    return IniFileReadSection(section, path);
}
