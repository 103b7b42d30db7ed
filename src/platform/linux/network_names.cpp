#include <fstream>
#include <sstream>
#include <string>

#include "platform/linux/host_files.h"
#include "platform/network_names.h"

namespace {

// The resolver's local domain: the last "domain" or "search" line wins; for "search"
// it is the first name of the list. Empty when neither is present.
std::string ResolverDomain(const std::string& root) {
    std::ifstream in(root + "/etc/resolv.conf");
    std::string domain;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string keyword, first;
        words >> keyword >> first;
        if ((keyword == "domain" || keyword == "search") && !first.empty()) domain = first;
    }
    if (!domain.empty() && domain.back() == '.') domain.pop_back();
    return domain;
}

}  // namespace

bool ReadHostNames(const std::string& root, std::string& host, std::string& domain) {
    std::ifstream in(root + "/proc/sys/kernel/hostname");
    std::string name;
    if (!in || !std::getline(in, name) || name.empty()) return false;
    std::size_t dot = name.find('.');
    std::string resolverDomain = ResolverDomain(root);
    host = name.substr(0, dot);
    if (!resolverDomain.empty())
        domain = resolverDomain;
    else
        domain = dot == std::string::npos ? std::string() : name.substr(dot + 1);
    return true;
}

bool ReadNetworkNames(std::string& host, std::string& domain) {
    return ReadHostNames("/", host, domain);
}
