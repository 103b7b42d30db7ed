#include <cstdint>
#include <string>
#include <string_view>

#include "platform/linux/host_files.h"
#include "platform/linux/kept_file.h"
#include "platform/linux/proc_fields.h"

namespace {

// The kB figure of the line that starts with key (e.g. "MemTotal:").
bool FieldKb(const std::string& text, std::string_view key, unsigned long long& kb) {
    std::size_t pos = 0;
    std::string_view line;
    while (NextProcLine(text, pos, line)) {
        if (line.substr(0, key.size()) != key) continue;
        std::string_view rest = line.substr(key.size());
        std::uint64_t value = 0;
        if (!NextProcField(rest, value)) return false;
        kb = value;
        return true;
    }
    return false;
}

bool ParseMeminfo(const std::string& text, MemoryStatus& status) {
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
    return file.Read(text) && ParseMeminfo(text, status);
}

bool ReadMemoryStatus(MemoryStatus& status) {
    // The status refresh reads the memory status before every register read.
    static KeptFile* meminfo = new KeptFile("/proc/meminfo");  // used to the process's end
    thread_local std::string text;
    return meminfo->Read(text) && ParseMeminfo(text, status);
}
