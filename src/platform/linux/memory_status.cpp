#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/linux/host_files.h"

namespace {

// The whole file is about 1.5 KB; the two lines we need come first.
constexpr std::size_t kMeminfoBufferSize = 8192;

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

// Reads the file from its start into buffer, zero-terminated.
bool ReadFromStart(int fd, char (&buffer)[kMeminfoBufferSize]) {
    ssize_t n = pread(fd, buffer, sizeof(buffer) - 1, 0);
    if (n <= 0) return false;
    buffer[n] = '\0';
    return true;
}

// The status refresh reads the memory status before every register read: the file
// stays open, and each read from its start gives the kernel's current figures. Opening
// it anew each time cost more than the read itself.
int SystemMeminfo() {
    static std::atomic<int> file{-1};
    int current = file.load();
    if (current >= 0) return current;
    int opened = open("/proc/meminfo", O_RDONLY | O_CLOEXEC);
    if (opened < 0) return -1;
    if (!file.compare_exchange_strong(current, opened)) {
        close(opened);
        return current;
    }
    return opened;
}

}  // namespace

bool ReadMeminfo(const std::string& root, MemoryStatus& status) {
    int fd = open((root + "/proc/meminfo").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char buffer[kMeminfoBufferSize];
    bool ok = ReadFromStart(fd, buffer);
    close(fd);
    return ok && ParseMeminfo(buffer, status);
}

bool ReadMemoryStatus(MemoryStatus& status) {
    int fd = SystemMeminfo();
    char buffer[kMeminfoBufferSize];
    return fd >= 0 && ReadFromStart(fd, buffer) && ParseMeminfo(buffer, status);
}
