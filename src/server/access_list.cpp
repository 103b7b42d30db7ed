#include "server/access_list.h"

#include <cstdlib>
#include <cstring>

#include "platform/socket.h"

namespace {

std::string Trimmed(const char* begin, const char* end) {
    while (begin < end && (*begin == ' ' || *begin == '\t')) ++begin;
    while (end > begin && (end[-1] == ' ' || end[-1] == '\t')) --end;
    return std::string(begin, end);
}

// "a.b.c.d" or "a.b.c.d/n" with n from 0 to 32.
bool ParseRange(const std::string& item, Ipv4Range* range) {
    std::string address = item;
    int bits = 32;
    std::size_t slash = item.find('/');
    if (slash != std::string::npos) {
        address = item.substr(0, slash);
        std::string prefix = item.substr(slash + 1);
        if (prefix.empty() || prefix.size() > 2 ||
            prefix.find_first_not_of("0123456789") != std::string::npos) {
            return false;
        }
        bits = std::atoi(prefix.c_str());
        if (bits > 32) return false;
    }
    std::uint32_t value = 0;
    if (!ParseIpv4(address.c_str(), &value)) return false;
    range->mask = bits == 0 ? 0 : ~std::uint32_t{0} << (32 - bits);
    range->network = value & range->mask;
    return true;
}

}  // namespace

bool AccessList::Allows(std::uint32_t address) const {
    if (!restricted) return true;
    for (const Ipv4Range& range : allowed) {
        if ((address & range.mask) == range.network) return true;
    }
    return false;
}

AccessList ParseAccessList(const char* text, AccessListReport* report) {
    AccessList list;
    AccessListReport found;
    const char* p = text;
    for (;;) {
        const char* end = std::strchr(p, ';');
        if (end == nullptr) end = p + std::strlen(p);
        std::string item = Trimmed(p, end);
        if (!item.empty()) {
            ++found.entries;
            Ipv4Range range{};
            if (ParseRange(item, &range)) {
                list.allowed.push_back(range);
                found.read.push_back(item);
            } else {
                found.unread.push_back(item);
            }
        }
        if (*end == '\0') break;
        p = end + 1;
    }
    list.restricted = found.entries > 0;
    if (report != nullptr) *report = found;
    return list;
}

std::string DescribeRange(const Ipv4Range& range) {
    if (range.mask == 0) return "every address";
    char first[16];
    char last[16];
    FormatIpv4(range.network, first);
    if (range.mask == ~std::uint32_t{0}) return first;
    FormatIpv4(range.network | ~range.mask, last);
    return std::string(first) + " - " + last;
}
