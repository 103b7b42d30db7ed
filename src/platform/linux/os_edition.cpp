#include <fstream>
#include <string>

#include "platform/linux/host_files.h"
#include "platform/os_edition.h"

namespace {

// Undoes the shell-style quoting that os-release allows: one pair of double or single
// quotes around the value, and backslash escapes inside double quotes.
std::string Unquote(const std::string& value) {
    if (value.size() >= 2 && value.front() == '\'' && value.back() == '\'')
        return value.substr(1, value.size() - 2);
    if (value.size() < 2 || value.front() != '"' || value.back() != '"') return value;
    std::string out;
    for (std::size_t i = 1; i + 1 < value.size(); ++i) {
        if (value[i] == '\\' && i + 2 < value.size()) ++i;
        out += value[i];
    }
    return out;
}

bool ReadPrettyName(const std::string& path, std::string& name) {
    std::ifstream in(path);
    if (!in) return false;
    name = "Linux";  // the documented default when the key is absent
    std::string line;
    const std::string key = "PRETTY_NAME=";
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.compare(0, key.size(), key) == 0) name = Unquote(line.substr(key.size()));
    }
    return true;
}

}  // namespace

bool ReadOsReleaseName(const std::string& root, std::string& name) {
    return ReadPrettyName(root + "/etc/os-release", name) ||
           ReadPrettyName(root + "/usr/lib/os-release", name);
}

bool ReadOsEditionText(std::string& text) { return ReadOsReleaseName("/", text); }
