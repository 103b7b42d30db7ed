// Any data-center lists, switch word and port text, as the settings file may hold them:
// the hosts kept are dotted IPv4 addresses with a port and a send period in 1..65535,
// switch words read the same whatever their case, and numbers convert as atoi does
// without overflowing.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/socket.h"
#include "program/server_settings.h"
#include "program/settings_file.h"

namespace {

// Splits off the part before the first zero byte; the rest stays in input.
std::string Take(std::string_view& input) {
    std::size_t at = input.find('\0');
    std::string part(input.substr(0, at));
    input = at == std::string_view::npos ? std::string_view{} : input.substr(at + 1);
    return part;
}

void CheckDataCenters(const std::string& ip, const std::string& port, const std::string& freq) {
    DataCenterTableData table;
    std::memset(&table, 0xA5, sizeof(table));
    DataCenterListReport report = SplitDataCenterAddresses(ip.c_str(), table);
    if (table.count < 0 || table.count > kMaxDataCenterHosts) std::abort();
    const int positions = table.count;
    if (report.leftOut.size() > static_cast<std::size_t>(positions)) std::abort();
    ParseDataCenterList(port.c_str(), table, &DataCenterHost::port, kDefaultDataCenterPort);
    ParseDataCenterList(freq.c_str(), table, &DataCenterHost::sendPeriod, kDefaultSendPeriod);
    LeaveOutNonAddresses(table);
    if (table.count != positions - static_cast<int>(report.leftOut.size())) std::abort();
    for (int h = 0; h < table.count; ++h) {
        const DataCenterHost& host = table.hosts[h];
        std::uint32_t address = 0;
        if (strnlen(host.address, kDataCenterAddressSize) == kDataCenterAddressSize) std::abort();
        if (!ParseIpv4(host.address, &address)) std::abort();
        // Never 0: that would reconnect in every pass or connect to port 0.
        if (host.port == 0 || host.sendPeriod == 0) std::abort();
    }
}

void CheckSwitchWord(const std::string& word) {
    SwitchWord read = ReadSwitchWord(word.c_str());
    std::string upper = word;
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    if (ReadSwitchWord(upper.c_str()) != read) std::abort();
    if (ReadSwitchWord((" " + word + "\t").c_str()) != read) std::abort();
}

void CheckNumber(const std::string& text) {
    errno = 0;
    long long reference = std::strtoll(text.c_str(), nullptr, 10);
    reference = std::clamp<long long>(reference, INT_MIN, INT_MAX);
    if (DecimalValue(text.c_str()) != reference) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    std::string ip = Take(input);
    std::string port = Take(input);
    std::string freq = Take(input);
    std::string word = Take(input);
    CheckDataCenters(ip, port, freq);
    CheckSwitchWord(word);
    CheckNumber(port);
    CheckNumber(word);
    return 0;
}
