#include "platform/linux/sys_net.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string_view>

#include "platform/linux/proc_fields.h"

namespace {
constexpr unsigned long kLoopbackFlag = 0x8;  // IFF_LOOPBACK

template <typename T>
bool ReadFirstValue(const std::string& path, T& value, std::ios_base& (*base)(std::ios_base&)) {
    std::ifstream in(path);
    return static_cast<bool>(in >> base >> value);
}

// Link speed in bit/s from the Mb/s of sys/class/net/NAME/speed; unknown (missing,
// unreadable, negative, or more than any link carries) is 0.
std::uint64_t ReadSpeed(const std::string& root, const std::string& name) {
    constexpr long long kMostMegabits = 1000000000;  // 1 Pbit/s
    long long megabits = 0;
    if (!ReadFirstValue(root + "sys/class/net/" + name + "/speed", megabits, std::dec) ||
        megabits <= 0 || megabits > kMostMegabits) {
        return 0;
    }
    return static_cast<std::uint64_t>(megabits) * 1000000u;
}

// The interfaces of sys/class/net that have an index, sorted by it.
bool ListSysInterfaces(const std::string& root, std::vector<SysNet::Interface>& found) {
    std::error_code error;
    std::filesystem::directory_iterator dir(root + "sys/class/net", error);
    if (error) return false;
    for (const auto& entry : dir) {
        std::string name = entry.path().filename().string();
        std::string base = entry.path().string() + "/";
        std::uint32_t index = 0;
        unsigned long flags = 0;
        if (!ReadFirstValue(base + "ifindex", index, std::dec) || index == 0) continue;
        ReadFirstValue(base + "flags", flags, std::hex);
        found.push_back({index, name, (flags & kLoopbackFlag) != 0, ReadSpeed(root, name)});
    }
    std::sort(found.begin(), found.end(),
              [](const SysNet::Interface& a, const SysNet::Interface& b) { return a.index < b.index; });
    return true;
}

// Received and sent bytes of every interface of a proc/net/dev text.
void ParseDev(const std::string& text, std::vector<SysNet::Counters>& counters) {
    counters.clear();
    std::size_t pos = 0;
    std::string_view line;
    while (NextProcLine(text, pos, line)) {
        std::size_t colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        std::size_t start = line.find_first_not_of(' ');
        std::string_view fields = line.substr(colon + 1);
        std::uint64_t value[9] = {};
        bool ok = true;
        for (std::uint64_t& v : value) ok = ok && NextProcField(fields, v);
        counters.push_back({std::string(line.substr(start, colon - start)), ok, value[0], value[8]});
    }
}

}  // namespace

bool SysNet::Scan() {
    std::vector<Interface> found;
    if (!ListSysInterfaces(root_, found)) return false;
    interfaces_ = std::move(found);
    scanned_ = true;
    scannedNames_.clear();
    for (const Counters& c : counters_) scannedNames_.push_back(c.name);
    return true;
}

// A listing reads the counters only for the interface names its scan keeps; the rows
// that follow read them again.
void SysNet::ReadCountersForScan() {
    haveCounters_ = false;
    if (dev_.Read(devText_)) ParseDev(devText_, counters_);
}

AdapterListResult SysNet::ListAdapters(std::vector<std::string>& descriptions) {
    std::lock_guard<std::mutex> hold(lock_);
    ReadCountersForScan();
    if (!Scan()) return AdapterListResult::kReadFailed;
    for (const Interface& i : interfaces_) {
        if (!i.loopback) descriptions.push_back(i.name);
    }
    return AdapterListResult::kListed;
}

bool SysNet::ReadTable(std::vector<InterfaceTableRow>& rows) {
    std::lock_guard<std::mutex> hold(lock_);
    ReadCountersForScan();
    if (!Scan()) return false;
    for (const Interface& i : interfaces_) rows.push_back({i.index, i.name});
    return true;
}

// Reads proc/net/dev unless the last read is recent enough to stand for this one, and
// scans sys/class/net again when its interfaces have changed.
bool SysNet::ReadCounters() {
    const auto now = std::chrono::steady_clock::now();
    if (haveCounters_ && now - lastRead_ < reuseFor_) return true;
    haveCounters_ = false;
    if (!dev_.Read(devText_)) return false;
    ParseDev(devText_, counters_);
    bool changed = !scanned_ || counters_.size() != scannedNames_.size();
    for (std::size_t i = 0; !changed && i < counters_.size(); ++i) {
        changed = counters_[i].name != scannedNames_[i];
    }
    if (changed && !Scan()) return false;
    haveCounters_ = true;
    lastRead_ = now;
    return true;
}

bool SysNet::ReadRow(std::uint32_t index, InterfaceRow& row) {
    std::lock_guard<std::mutex> hold(lock_);
    if (index == 0 || !ReadCounters()) return false;
    auto match = std::find_if(interfaces_.begin(), interfaces_.end(),
                              [index](const Interface& i) { return i.index == index; });
    if (match == interfaces_.end()) return false;
    auto counters = std::find_if(counters_.begin(), counters_.end(),
                                 [&](const Counters& c) { return c.name == match->name; });
    if (counters == counters_.end() || !counters->ok) return false;
    row.inOctets = counters->in;
    row.outOctets = counters->out;
    row.counterBits = 64;
    row.speed = match->speed;
    return true;
}

AdapterListResult ListSysNetAdapters(const std::string& root,
                                     std::vector<std::string>& descriptions) {
    return SysNet(root).ListAdapters(descriptions);
}

bool ReadSysNetTable(const std::string& root, std::vector<InterfaceTableRow>& rows) {
    return SysNet(root).ReadTable(rows);
}

bool ReadSysNetRow(const std::string& root, std::uint32_t index, InterfaceRow& row) {
    return SysNet(root).ReadRow(index, row);
}
