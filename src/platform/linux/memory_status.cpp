#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/linux/host_files.h"
#include "platform/linux/kept_file.h"

namespace {

// The kB figure of the line that starts with key (e.g. "MemTotal:").
bool FieldKb(const char* text, const char* key, unsigned long long& kb) {
    const std::size_t keyLength = std::strlen(key);
    for (const char* line = text; line != nullptr && *line != '\0';) {
        if (std::strncmp(line, key, keyLength) == 0) {
            char* end = nullptr;
            kb = std::strtoull(line + keyLength, &end, 10);
            return end != line + keyLength;
        }
        line = std::strchr(line, '\n');
        if (line != nullptr) ++line;
    }
    return false;
}

bool ParseMeminfo(const char* text, MemoryStatus& status) {
    unsigned long long totalKb = 0, availableKb = 0;
    if (!FieldKb(text, "MemTotal:", totalKb) || !FieldKb(text, "MemAvailable:", availableKb) ||
        totalKb == 0) {
        return false;
    }
    if (availableKb > totalKb) availableKb = totalKb;
    status.totalPhysical = totalKb * 1024;
    status.availablePhysical = availableKb * 1024;
    status.memoryLoad = static_cast<std::uint32_t>((totalKb - availableKb) * 100 / totalKb);
    return true;
}

}  // namespace

bool ReadMeminfo(const std::string& root, MemoryStatus& status) {
    KeptFile file(root + "/proc/meminfo");
    std::string text;
    return file.Read(text) && ParseMeminfo(text.c_str(), status);
}

bool ReadMemoryStatus(MemoryStatus& status) {
    // The status refresh reads the memory status before every register read.
    static KeptFile* meminfo = new KeptFile("/proc/meminfo");  // used to the process's end
    thread_local std::string text;
    return meminfo->Read(text) && ParseMeminfo(text.c_str(), status);
}
