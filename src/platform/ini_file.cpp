#include "platform/ini_file.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/ini_text.h"

namespace {

bool ReadWhole(const char* path, std::string& text) {
    std::FILE* file = std::fopen(path, "rb");
    if (file == nullptr) return false;
    char chunk[4096];
    std::size_t n;
    while ((n = std::fread(chunk, 1, sizeof(chunk), file)) > 0) text.append(chunk, n);
    std::fclose(file);
    return true;
}

// Copies at most size - 1 characters and a zero; returns the count copied.
std::size_t CopyCut(const std::string& value, char* buffer, std::size_t size) {
    if (size == 0) return 0;
    std::size_t n = value.size() < size - 1 ? value.size() : size - 1;
    std::memcpy(buffer, value.data(), n);
    buffer[n] = '\0';
    return n;
}

// A default loses its trailing blanks, as the platform's reader does.
std::string TrimmedDefault(const char* fallback) {
    std::string value = fallback != nullptr ? fallback : "";
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.pop_back();
    return value;
}

}  // namespace

std::size_t IniFileReadString(const char* section, const char* key, const char* fallback,
                              char* buffer, std::size_t size, const char* path) {
    std::string text;
    if (ReadWhole(path, text)) {
        if (auto value = IniLookup(text, section, key)) return CopyCut(*value, buffer, size);
    }
    return CopyCut(TrimmedDefault(fallback), buffer, size);
}

bool IniFileWriteString(const char* section, const char* key, const char* value,
                        const char* path) {
    std::string text;
    ReadWhole(path, text);  // a missing file is created
    std::string updated = IniAssign(text, section, key, value);
    std::FILE* file = std::fopen(path, "wb");
    if (file == nullptr) return false;
    bool ok = std::fwrite(updated.data(), 1, updated.size(), file) == updated.size();
    return std::fclose(file) == 0 && ok;
}

std::optional<std::vector<IniEntry>> IniFileReadSection(const char* section, const char* path) {
    std::string text;
    if (!ReadWhole(path, text)) return std::nullopt;
    return IniSectionEntries(text, section);
}

bool IniFileHasBom(const char* path) {
    std::FILE* file = std::fopen(path, "rb");
    if (file == nullptr) return false;
    unsigned char head[3] = {};
    bool bom = std::fread(head, 1, sizeof(head), file) == sizeof(head) && head[0] == 0xEF &&
               head[1] == 0xBB && head[2] == 0xBF;
    std::fclose(file);
    return bom;
}
