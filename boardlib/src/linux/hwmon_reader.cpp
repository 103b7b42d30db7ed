/*
 * Finds hwmon input files once and reads them on demand. FindHwmonSensors collects candidates
 * through ScanChip, sorts them and hands out identifiers, storing only path and divisor.
 * ReadMonitorSource later opens the stored path afresh for each reading, so no descriptor stays
 * open between calls.
 */
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <tuple>

#include "linux/sysfs_board.h"
#include "tesk4/tesk4.h"

namespace tesk4 {

namespace {

// Ties a file name prefix to a range of identifiers; adding a row is enough to have its files
// scanned.
struct Kind {
    const char* prefix;
    std::uint32_t base;
    std::uint32_t count;
    int divisor;  // hwmon units to published units
};
// hwmon reports millidegrees, millivolts and RPM.
constexpr Kind kKinds[] = {
    {"temp", kTemperatureBase, kTemperatureCount, 1000},
    {"in", kVoltageBase, kVoltageCount, 1},
    {"fan", kFanBase, kFanCount, 1},
};

// The number after prefix in names like "hwmon3" or "temp12_input", or -1.
long NumberAfter(const std::string& name, const std::string& prefix, const std::string& suffix) {
    // The size test demands at least one character between prefix and suffix, so "temp_input" is
    // refused.
    if (name.size() <= prefix.size() + suffix.size() || name.compare(0, prefix.size(), prefix) != 0 ||
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) {
        return -1;
    }
    std::string digits = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
    // Six digits at most keep strtol within the range of long.
    if (digits.size() > 6 || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) return -1;
    return std::strtol(digits.c_str(), nullptr, 10);
}

struct Found {
    long chip, channel;
    // Index into kKinds, and into the used counters.
    std::size_t kind;
    std::string path;
};

void ScanChip(const std::filesystem::path& chipDir, long chip, std::vector<Found>& found) {
    // With the error code, a folder that cannot be opened yields an empty loop instead of an
    // exception.
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(chipDir, ec)) {
        std::string name = entry.path().filename().string();
        for (std::size_t k = 0; k < std::size(kKinds); ++k) {
            long channel = NumberAfter(name, kKinds[k].prefix, "_input");
            if (channel >= 0) found.push_back({chip, channel, k, entry.path().string()});
        }
    }
}

}  // namespace

std::vector<MonitorSource> FindHwmonSensors(const std::string& root) {
    std::vector<Found> found;
    std::error_code ec;
    for (const auto& entry :
         std::filesystem::directory_iterator(root + "/sys/class/hwmon", ec)) {
        long chip = NumberAfter(entry.path().filename().string(), "hwmon", "");
        if (chip >= 0) ScanChip(entry.path(), chip, found);
    }
    // Directory order is unspecified, and comparing numbers puts hwmon2 before hwmon10. Kinds may
    // tie, which is harmless because each is counted separately.
    std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
        return std::tie(a.chip, a.channel) < std::tie(b.chip, b.channel);
    });
    std::vector<MonitorSource> sources;
    std::uint32_t used[std::size(kKinds)] = {};
    for (const Found& f : found) {
        const Kind& kind = kKinds[f.kind];
        // Sensors beyond the range are dropped: the first three temperatures get 0x20000 to
        // 0x20002, and a fourth gets nothing.
        if (used[f.kind] < kind.count) {
            sources.push_back({kind.base + used[f.kind]++, f.path, kind.divisor});
        }
    }
    return sources;
}

std::uint32_t ReadMonitorSource(const MonitorSource& source, std::uint32_t* value) {
    int fd = open(source.path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return TESK4_READ_FAILED;
    char text[32];
    ssize_t n = read(fd, text, sizeof(text) - 1);
    close(fd);
    if (n <= 0) return TESK4_READ_FAILED;
    // At most 31 bytes were read, so the zero fits.
    text[n] = '\0';
    char* end = nullptr;
    errno = 0;
    long long reading = std::strtoll(text, &end, 10);
    // Only a newline or the end may follow the digits. With divisor 1000, 45500 then gives 45 and
    // -5500 gives -5.
    if (end == text || errno != 0 || (*end != '\0' && *end != '\n')) return TESK4_READ_FAILED;
    *value = static_cast<std::uint32_t>(reading / source.divisor);
    return TESK4_OK;
}

}  // namespace tesk4
