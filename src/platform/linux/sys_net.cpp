#include "platform/linux/sys_net.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {
constexpr unsigned long kLoopbackFlag = 0x8;  // IFF_LOOPBACK

struct SysInterface {
    std::uint32_t index;
    std::string name;
    bool loopback;
};

template <typename T>
bool ReadFirstValue(const std::string& path, T& value, std::ios_base& (*base)(std::ios_base&)) {
    std::ifstream in(path);
    return static_cast<bool>(in >> base >> value);
}

// The interfaces of sys/class/net that have an index, sorted by it.
bool ListSysInterfaces(const std::string& root, std::vector<SysInterface>& found) {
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
        found.push_back({index, name, (flags & kLoopbackFlag) != 0});
    }
    std::sort(found.begin(), found.end(),
              [](const SysInterface& a, const SysInterface& b) { return a.index < b.index; });
    return true;
}

// Received and sent bytes of one interface from proc/net/dev.
bool ReadOctets(const std::string& root, const std::string& name, std::uint64_t& in,
                std::uint64_t& out) {
    std::ifstream dev(root + "proc/net/dev");
    std::string line;
    while (std::getline(dev, line)) {
        std::size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        std::size_t start = line.find_first_not_of(' ');
        if (line.substr(start, colon - start) != name) continue;
        std::istringstream fields(line.substr(colon + 1));
        std::uint64_t value[9] = {};
        for (std::uint64_t& v : value) fields >> v;
        if (fields.fail()) return false;
        in = value[0];
        out = value[8];
        return true;
    }
    return false;
}

// Link speed in bit/s from the Mb/s of sys/class/net/NAME/speed; unknown (missing,
// unreadable, negative) is 0, and speeds past 32 bits are held at the largest value.
std::uint32_t ReadSpeed(const std::string& root, const std::string& name) {
    long long megabits = 0;
    if (!ReadFirstValue(root + "sys/class/net/" + name + "/speed", megabits, std::dec) ||
        megabits <= 0) {
        return 0;
    }
    return static_cast<std::uint32_t>(
        std::min<unsigned long long>(megabits * 1000000ULL, 0xFFFFFFFFULL));
}
}  // namespace

AdapterListResult ListSysNetAdapters(const std::string& root,
                                     std::vector<std::string>& descriptions) {
    std::vector<SysInterface> found;
    if (!ListSysInterfaces(root, found)) return AdapterListResult::kReadFailed;
    for (const SysInterface& i : found) {
        if (!i.loopback) descriptions.push_back(i.name);
    }
    return AdapterListResult::kListed;
}

bool ReadSysNetTable(const std::string& root, std::vector<InterfaceTableRow>& rows) {
    std::vector<SysInterface> found;
    if (!ListSysInterfaces(root, found)) return false;
    for (const SysInterface& i : found) rows.push_back({i.index, i.name});
    return true;
}

bool ReadSysNetRow(const std::string& root, std::uint32_t index, InterfaceRow& row) {
    std::vector<SysInterface> found;
    if (index == 0 || !ListSysInterfaces(root, found)) return false;
    auto match = std::find_if(found.begin(), found.end(),
                              [index](const SysInterface& i) { return i.index == index; });
    std::uint64_t in = 0, out = 0;
    if (match == found.end() || !ReadOctets(root, match->name, in, out)) return false;
    // The counters are 64-bit here; the meters count in 32 bits and handle the wrap.
    row.inOctets = static_cast<std::uint32_t>(in);
    row.outOctets = static_cast<std::uint32_t>(out);
    row.speed = ReadSpeed(root, match->name);
    return true;
}
