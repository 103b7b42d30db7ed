#include "program/server_settings.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <optional>

#include "diagnostics/diagnostics.h"
#include "diagnostics/operator_event.h"
#include "platform/file_probe.h"
#include "platform/process_info.h"
#include "platform/profile.h"
#include "program/metrics_settings.h"
#include "program/role_settings.h"
#include "program/settings_file.h"
#include "program/tls_settings.h"
#include "server/connection.h"

namespace {

// The longest values taken whole. A longer one cannot be kept: a cut list could name
// other hosts or, cut inside an entry, let in more than it says.
constexpr std::size_t kDataCenterListLimit = 4096;
constexpr std::size_t kAccessListLimit = 65535;
constexpr std::size_t kSwitchLimit = 255;
constexpr int kLowestListValue = 1;
constexpr int kHighestListValue = 65535;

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

std::string Trimmed(const char* item, std::size_t length) {
    std::string text(item, length);
    const char* blanks = " \t";
    std::size_t first = text.find_first_not_of(blanks);
    if (first == std::string::npos) return std::string();
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// A start-up finding an operator must see even without the debug screen.
void Say(const char* text) {
    DebugMessage("\r\n %s", text);
    WriteOperatorText(EventPriority::kWarning, text);
}

// A value not taken as written: traced, and a warning in the journal.
void Note(const char* format, ...) TESK_PRINTF_FORMAT(1, 2);
void Note(const char* format, ...) {
    char text[kLogLineSize];
    std::va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    DebugMessage("\r\n %s", text);
    OperatorEvent(EventKind::kSettings, "%s", text);
}

// A data-center list read whole; one too long to keep is traced and read as empty.
std::string ReadDataCenterList(const char* key, const char* settingsPath) {
    std::optional<std::string> list =
        ReadWholeProfileValue("DataCenter", key, "", kDataCenterListLimit, settingsPath);
    if (list) return *list;
    Note("DataCenter/%s: longer than %d characters, not read", key,
                 static_cast<int>(kDataCenterListLimit));
    return std::string();
}

void SpreadList(const char* key, const char* settingsPath, DataCenterTableData& table,
                std::uint16_t DataCenterHost::*field, int fallback) {
    std::string list = ReadDataCenterList(key, settingsPath);
    for (const ClampedItem& held : ParseDataCenterList(list.c_str(), table, field, fallback)) {
        Note("DataCenter/%s: item %d (%d) is outside %d..%d: %d is used", key,
                     held.item + 1, held.value, kLowestListValue, kHighestListValue, held.kept);
    }
}

// A switch key. What a value it cannot read means is the caller's: a switch that guards
// access takes it as on, one that turns on a feature as off.
bool ReadSwitch(const char* section, const char* key, const char* settingsPath, bool unreadableMeansOn) {
    std::optional<std::string> value = ReadWholeProfileValue(section, key, "", kSwitchLimit, settingsPath);
    SwitchWord word = value ? ReadSwitchWord(value->c_str()) : SwitchWord::kUnreadable;
    if (word != SwitchWord::kUnreadable) return word == SwitchWord::kOn;
    Note("%s/%s: \"%.64s\" is not 1, yes, true, on, 0, no, false or off: taken as %s",
                 section, key, value ? value->c_str() : "(too long)", unreadableMeansOn ? "on" : "off");
    return unreadableMeansOn;
}

void ReadAccessList(const char* settingsPath, ServerConfig& config) {
    std::optional<std::string> list =
        ReadWholeProfileValue("ACCESS", "Allow", "", kAccessListLimit, settingsPath);
    if (!list) {
        config.access = AccessList{};
        config.access.restricted = true;  // nobody: never a list wider than the one written
        char text[160];
        std::snprintf(text, sizeof(text),
                      "ACCESS/Allow: longer than %d characters, cannot be kept whole: every "
                      "master and discovery request is refused",
                      static_cast<int>(kAccessListLimit));
        Say(text);
        return;
    }
    AccessListReport report;
    config.access = ParseAccessList(list->c_str(), &report);
    for (const std::string& entry : report.unread) {
        Note("ACCESS/Allow: \"%s\" is neither an address nor a range: ignored", entry.c_str());
    }
    for (std::size_t i = 0; i < report.read.size(); ++i) {
        DebugMessage("\r\n ACCESS/Allow: %s lets in %s", report.read[i].c_str(),
                     DescribeRange(config.access.allowed[i]).c_str());
    }
    if (config.access.restricted && config.access.allowed.empty()) {
        Say("ACCESS/Allow: no entry can be read: every master and discovery request is refused");
    }
}

// ACCESS/MaxSessionsPerAddress as a number, held within 0 (no limit) and the table's
// slots, and traced when it had to be held or sets a limit.
void ReadSessionsPerAddress(const char* settingsPath, ServerConfig& config) {
    char text[260];
    ReadProfileValue("ACCESS", "MaxSessionsPerAddress", "0", text, sizeof(text), settingsPath);
    const HeldNumber number = HoldWithin(DecimalValue(text), 0, kConnectionTableSlots);
    if (number.Held()) {
        Note("ACCESS/MaxSessionsPerAddress: %d is outside 0..%d: %d is used", number.value,
                     kConnectionTableSlots, number.kept);
    }
    if (number.kept > 0) {
        DebugMessage("\r\n ACCESS/MaxSessionsPerAddress: at most %d sessions from one address", number.kept);
    }
    config.maxSessionsPerAddress = number.kept;
}

// A file that is there but cannot be read would leave the server on its defaults unseen.
void ReportUnreadableSettings(const char* settingsPath) {
    FileProbe probe = ProbeFile(settingsPath);
    if (probe.state != FileState::kUnreadable) return;
    char text[1200];
    if (probe.folder) {
        std::snprintf(text, sizeof(text),
                      "settings file %.1024s is a folder: every setting takes its default", settingsPath);
    } else {
        std::snprintf(text, sizeof(text),
                      "settings file %.1024s cannot be read (error %d): every setting takes its default",
                      settingsPath, probe.error);
    }
    Say(text);
}

}  // namespace

DataCenterListReport SplitDataCenterAddresses(const char* text, DataCenterTableData& table) {
    DataCenterListReport report;
    table = DataCenterTableData{};
    ForEachItem(text, [&](int, const char* item, std::size_t length) {
        if (table.count == kMaxDataCenterHosts) {
            ++report.itemsIgnored;
            return;
        }
        DataCenterHost& host = table.hosts[table.count++];
        std::string address = Trimmed(item, length);
        std::uint32_t value = 0;
        if (!ParseIpv4(address.c_str(), &value)) report.leftOut.push_back(address);
        // A longer text is no address either: its host keeps an empty one.
        if (address.size() < kDataCenterAddressSize) {
            std::memcpy(host.address, address.c_str(), address.size() + 1);
        }
    });
    return report;
}

std::vector<ClampedItem> ParseDataCenterList(const char* text, DataCenterTableData& table,
                                             std::uint16_t DataCenterHost::*field, int fallback) {
    std::vector<ClampedItem> clamped;
    for (int h = 0; h < table.count; ++h) table.hosts[h].*field = static_cast<std::uint16_t>(fallback);
    ForEachItem(text, [&](int k, const char* item, std::size_t length) {
        if (k >= table.count) return;
        std::string number(item, length);
        int value = DecimalValue(number.c_str());
        const HeldNumber held = HoldWithin(value == 0 ? fallback : value, kLowestListValue, kHighestListValue);
        if (held.Held()) clamped.push_back(ClampedItem{k, held.value, held.kept});
        for (int h = k; h < table.count; ++h) table.hosts[h].*field = static_cast<std::uint16_t>(held.kept);
    });
    return clamped;
}

void LeaveOutNonAddresses(DataCenterTableData& table) {
    int kept = 0;
    for (int h = 0; h < table.count; ++h) {
        std::uint32_t value = 0;
        if (ParseIpv4(table.hosts[h].address, &value)) table.hosts[kept++] = table.hosts[h];
    }
    for (int h = kept; h < table.count; ++h) table.hosts[h] = DataCenterHost{};
    table.count = kept;
}

void ReadDataCenterSettings(const char* settingsPath, DataCenterTableData& table) {
    std::string list = ReadDataCenterList("IP", settingsPath);
    DataCenterListReport report = SplitDataCenterAddresses(list.c_str(), table);
    if (report.itemsIgnored > 0) {
        Note("DataCenter/IP: %d item(s) after the third ignored", report.itemsIgnored);
    }
    for (const std::string& item : report.leftOut) {
        Note("DataCenter/IP: \"%.64s\" is not an IPv4 address: left out", item.c_str());
    }
    if (table.count == 0) return;
    SpreadList("PORT", settingsPath, table, &DataCenterHost::port, kDefaultDataCenterPort);
    SpreadList("Send_Freq", settingsPath, table, &DataCenterHost::sendPeriod, kDefaultSendPeriod);
    LeaveOutNonAddresses(table);
    for (int h = 0; h < table.count; ++h) {
        DebugMessage("\r\n DataCenter host %d: %s port %d, attempts every %d passes", h + 1,
                     table.hosts[h].address, table.hosts[h].port, table.hosts[h].sendPeriod);
    }
}

void ReadAccessSettings(const char* settingsPath, ServerConfig& config) {
    ReadAccessList(settingsPath, config);
    ReadSessionsPerAddress(settingsPath, config);
    config.requests.readOnly = ReadSwitch("ACCESS", "ReadOnly", settingsPath, true);
    config.requests.deviceIdentification =
        ReadSwitch("SYSTEM", "DeviceIdentification", settingsPath, false);
    config.extendedFigures = ReadSwitch("SYSTEM", "ExtendedFigures", settingsPath, false);
}

void ReadListenPort(const char* settingsPath, ServerConfig& config) {
    char text[260];
    ReadProfileValue("SYSTEM", "Port", kDefaultPortText, text, sizeof(text), settingsPath);
    PortReading port = ReadPortValue(text);
    if (port.problem == PortProblem::kNone) {
        config.listenPort = port.port;
        return;
    }
    const char* problem = PortProblemText(port.problem);
    // A typo must not leave masters facing a port nobody configured: the default port is
    // served instead, and the operator told where he looks.
    config.listenPort = kDefaultListenPort;
    DebugMessage("\r\n SYSTEM/Port \"%.64s\" %s: listening on %d", text, problem, kDefaultListenPort);
    WriteWarning("SYSTEM/Port \"%.64s\" %s: the server listens on the default port %d instead", text, problem,
               kDefaultListenPort);
}

void ReadServerSettings(const char* settingsPath, ServerConfig& config) {
    ReportUnreadableSettings(settingsPath);
    ReadListenPort(settingsPath, config);
    ReadDataCenterSettings(settingsPath, config.dataCenters);
    ReadAccessSettings(settingsPath, config);
    ReadMetricsSettings(settingsPath, config.metrics);
    ReadTlsSettings(settingsPath, config.tls);
    ReadRoleSettings(settingsPath, config.tls.roles);
}
