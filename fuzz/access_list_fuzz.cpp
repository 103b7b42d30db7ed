// Any access-list text: reading it never lets in an address that no entry written in it
// holds, and what it reports matches what it keeps.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "server/access_list.h"

namespace {

// A second reading of one entry, written apart from the product's: "a.b.c.d" or
// "a.b.c.d/n", decimal octets of one to three digits up to 255 and n up to 32.
bool ReferenceRange(const std::string& entry, std::uint32_t* network, std::uint32_t* mask) {
    if (entry.empty() || entry.find_first_not_of("0123456789./") != std::string::npos) return false;
    std::vector<std::string> parts;
    std::string rest = entry;
    std::string prefix;
    std::size_t slash = rest.find('/');
    if (slash != std::string::npos) {
        prefix = rest.substr(slash + 1);
        rest.resize(slash);
        if (prefix.empty() || prefix.size() > 2 || prefix.find_first_not_of("0123456789") != std::string::npos) {
            return false;
        }
    }
    std::size_t start = 0;
    for (;;) {
        std::size_t dot = rest.find('.', start);
        parts.push_back(rest.substr(start, dot - start));
        if (dot == std::string::npos) break;
        start = dot + 1;
    }
    if (parts.size() != 4) return false;
    std::uint32_t address = 0;
    for (const std::string& p : parts) {
        if (p.empty() || p.size() > 3) return false;
        int octet = std::atoi(p.c_str());
        if (octet > 255) return false;
        address = address << 8 | static_cast<std::uint32_t>(octet);
    }
    int bits = prefix.empty() ? 32 : std::atoi(prefix.c_str());
    if (bits > 32) return false;
    *mask = bits == 0 ? 0 : ~std::uint32_t{0} << (32 - bits);
    *network = address & *mask;
    return true;
}

std::string Trimmed(const std::string& s) {
    std::size_t first = s.find_first_not_of(" \t");
    if (first == std::string::npos) return std::string();
    return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The first four bytes, when there are more, name an address to ask about.
    std::uint32_t probe = 0x7F000001;
    if (size > 4) {
        probe = static_cast<std::uint32_t>(data[0]) << 24 | data[1] << 16 | data[2] << 8 | data[3];
        data += 4;
        size -= 4;
    }
    std::string text(reinterpret_cast<const char*>(data), size);
    text = text.substr(0, text.find('\0'));  // a settings value ends at a zero byte

    AccessListReport report;
    AccessList list = ParseAccessList(text.c_str(), &report);

    // The written entries, read by the reference.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> written;
    int nonEmpty = 0;
    std::size_t start = 0;
    for (;;) {
        std::size_t end = text.find(';', start);
        std::string entry = Trimmed(text.substr(start, end - start));
        if (!entry.empty()) {
            ++nonEmpty;
            std::uint32_t network = 0, mask = 0;
            if (ReferenceRange(entry, &network, &mask)) written.emplace_back(network, mask);
        }
        if (end == std::string::npos) break;
        start = end + 1;
    }

    if (list.restricted != (nonEmpty > 0)) std::abort();
    if (report.entries != nonEmpty) std::abort();
    if (report.read.size() != list.allowed.size()) std::abort();
    if (report.read.size() + report.unread.size() != static_cast<std::size_t>(nonEmpty)) std::abort();
    if (list.allowed.size() != written.size()) std::abort();
    for (std::size_t i = 0; i < written.size(); ++i) {
        if (list.allowed[i].network != written[i].first || list.allowed[i].mask != written[i].second) {
            std::abort();
        }
    }
    bool heldByAnEntry = !list.restricted;
    for (const auto& [network, mask] : written) heldByAnEntry = heldByAnEntry || (probe & mask) == network;
    if (list.Allows(probe) != heldByAnEntry) std::abort();

    for (const Ipv4Range& range : list.allowed) {
        std::string described = DescribeRange(range);
        if ((range.mask == 0) != (described == "every address")) std::abort();
    }
    return 0;
}
