#include "program/server_settings.h"

#include <cstring>

#include "diagnostics/diagnostics.h"
#include "platform/profile.h"
#include "program/metrics_settings.h"
#include "program/settings_file.h"

namespace {

constexpr std::size_t kListBufferSize = 256;
constexpr std::size_t kAccessListBufferSize = 2048;

// Calls visit(k, item, length) for every item of a ";" list; an empty last item is none.
template <typename Visit>
void ForEachItem(const char* text, Visit visit) {
    int k = 0;
    const char* p = text;
    while (*p != '\0') {
        const char* end = std::strchr(p, ';');
        std::size_t length = end != nullptr ? static_cast<std::size_t>(end - p) : std::strlen(p);
        visit(k++, p, length);
        if (end == nullptr) break;
        p = end + 1;
    }
}

// A switch key: on when its value is a whole number other than 0.
bool SwitchedOn(const char* section, const char* key, const char* settingsPath) {
    char value[32];
    ReadProfileValue(section, key, "0", value, sizeof(value), settingsPath);
    return DecimalValue(value) != 0;
}

}  // namespace

DataCenterListReport SplitDataCenterAddresses(const char* text, DataCenterTableData& table) {
    DataCenterListReport report{0, 0};
    table = DataCenterTableData{};
    ForEachItem(text, [&](int, const char* item, std::size_t length) {
        if (table.count == kMaxDataCenterHosts) {
            ++report.itemsIgnored;
            return;
        }
        DataCenterHost& host = table.hosts[table.count++];
        if (length >= kDataCenterAddressSize) {
            ++report.addressesTooLong;
            return;
        }
        std::memcpy(host.address, item, length);
        host.address[length] = '\0';
    });
    return report;
}

void ParseDataCenterList(const char* text, DataCenterTableData& table,
                         std::uint16_t DataCenterHost::*field, int fallback) {
    ForEachItem(text, [&](int k, const char* item, std::size_t length) {
        if (k >= table.count) return;
        char number[kListBufferSize] = {};
        std::memcpy(number, item, length < sizeof(number) ? length : sizeof(number) - 1);
        int value = DecimalValue(number);
        if (value == 0) value = fallback;
        for (int h = k; h < table.count; ++h) {
            table.hosts[h].*field = static_cast<std::uint16_t>(value);
        }
    });
}

void ReadDataCenterSettings(const char* settingsPath, DataCenterTableData& table) {
    char list[kListBufferSize];
    ReadProfileValue("DataCenter", "IP", "", list, sizeof(list), settingsPath);
    DataCenterListReport report = SplitDataCenterAddresses(list, table);
    if (report.itemsIgnored > 0) {
        DebugMessage("\r\n DataCenter/IP: %d item(s) after the third ignored", report.itemsIgnored);
    }
    if (report.addressesTooLong > 0) {
        DebugMessage("\r\n DataCenter/IP: %d address(es) longer than %d characters left empty",
                     report.addressesTooLong, static_cast<int>(kDataCenterAddressSize - 1));
    }
    if (table.count == 0) return;
    ReadProfileValue("DataCenter", "PORT", "", list, sizeof(list), settingsPath);
    ParseDataCenterList(list, table, &DataCenterHost::port, kDefaultDataCenterPort);
    ReadProfileValue("DataCenter", "Send_Freq", "", list, sizeof(list), settingsPath);
    ParseDataCenterList(list, table, &DataCenterHost::sendPeriod, kDefaultSendPeriod);
}

void ReadAccessSettings(const char* settingsPath, ServerConfig& config) {
    char list[kAccessListBufferSize];
    ReadProfileValue("ACCESS", "Allow", "", list, sizeof(list), settingsPath);
    AccessListReport report;
    config.access = ParseAccessList(list, &report);
    for (const std::string& entry : report.unread) {
        DebugMessage("\r\n ACCESS/Allow: \"%s\" is neither an address nor a range: ignored", entry.c_str());
    }
    if (config.access.restricted && config.access.allowed.empty()) {
        DebugMessage("\r\n ACCESS/Allow: no entry can be read: every master and discovery request is refused");
    }
    config.requests.readOnly = SwitchedOn("ACCESS", "ReadOnly", settingsPath);
    config.requests.deviceIdentification = SwitchedOn("SYSTEM", "DeviceIdentification", settingsPath);
}

void ReadServerSettings(const char* settingsPath, ServerConfig& config) {
    char port[260];
    ReadProfileValue("SYSTEM", "Port", "5111", port, sizeof(port), settingsPath);
    config.listenPort = DecimalValue(port);
    ReadDataCenterSettings(settingsPath, config.dataCenters);
    ReadAccessSettings(settingsPath, config);
    ReadMetricsSettings(settingsPath, config.metrics);
}
