#include "server/metrics_text.h"

#include <cinttypes>
#include <cstdio>
#include <utility>
#include <vector>

namespace {

using Labels = std::vector<std::pair<const char*, std::string>>;

enum class Kind { kGauge, kCounter, kInfo };

// The page being written. A family's TYPE and HELP lines are written with its first
// sample, so a family without samples leaves nothing behind.
class Page {
public:
    explicit Page(MetricsFormat format) : format_(format) {}

    // The family that the next samples belong to; name is the samples' name (with its
    // _total or _info suffix).
    void Family(const char* name, Kind kind, const char* help) {
        pending_ = true;
        name_ = name;
        kind_ = kind;
        help_ = help;
    }

    void Sample(const Labels& labels, std::uint64_t value) {
        char text[24];
        std::snprintf(text, sizeof(text), "%" PRIu64, value);
        Write(labels, text);
    }
    void Sample(const Labels& labels, double value) {
        char text[32];
        std::snprintf(text, sizeof(text), "%.6g", value);
        Write(labels, text);
    }

    std::string Finish() {
        if (format_ == MetricsFormat::kOpenMetrics) out_ += "# EOF\n";
        return std::move(out_);
    }

private:
    void Header() {
        std::string family = name_;
        const char* type = "gauge";
        if (kind_ == Kind::kCounter) type = "counter";
        if (kind_ == Kind::kInfo && format_ == MetricsFormat::kOpenMetrics) type = "info";
        // OpenMetrics names the family without the suffix its type adds to samples.
        if (format_ == MetricsFormat::kOpenMetrics && kind_ != Kind::kGauge) {
            family.erase(family.rfind('_'));
        }
        out_ += "# HELP " + family + " " + help_ + "\n";
        out_ += "# TYPE " + family + " " + type + "\n";
    }

    void Write(const Labels& labels, const char* value) {
        if (pending_) Header();
        pending_ = false;
        out_ += name_;
        if (!labels.empty()) {
            out_ += '{';
            for (std::size_t i = 0; i < labels.size(); ++i) {
                if (i > 0) out_ += ',';
                out_ += labels[i].first;
                out_ += "=\"";
                AppendLabelValue(labels[i].second);
                out_ += '"';
            }
            out_ += '}';
        }
        out_ += ' ';
        out_ += value;
        out_ += '\n';
    }

    // Register texts are 8-bit: each byte is taken as ISO 8859-1 and written as UTF-8,
    // with the escapes both formats share.
    void AppendLabelValue(const std::string& text) {
        for (unsigned char c : text) {
            if (c == '\\') {
                out_ += "\\\\";
            } else if (c == '"') {
                out_ += "\\\"";
            } else if (c == '\n') {
                out_ += "\\n";
            } else if (c >= 0x80) {
                out_ += static_cast<char>(0xC0 | (c >> 6));
                out_ += static_cast<char>(0x80 | (c & 0x3F));
            } else {
                out_ += static_cast<char>(c);
            }
        }
    }

    MetricsFormat format_;
    std::string out_;
    bool pending_ = false;
    const char* name_ = "";
    Kind kind_ = Kind::kGauge;
    const char* help_ = "";
};

// A text field of the snapshot's registers, up to its first zero byte.
std::string TextField(const MetricsSnapshot& s, std::uint32_t first, std::uint32_t registers) {
    std::string text;
    for (std::uint32_t r = first; r < first + registers; ++r) {
        for (int shift : {8, 0}) {
            char c = static_cast<char>((s.holding[r] >> shift) & 0xFF);
            if (c == '\0') return text;
            text += c;
        }
    }
    return text;
}

std::string Hex(std::uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof(text), "0x%X", static_cast<unsigned>(value));
    return text;
}

// A load byte in percent as a ratio; false for a byte no percentage reaches.
bool LoadRatio(int percent, double* ratio) {
    if (percent > 100) return false;
    *ratio = percent / 100.0;
    return true;
}

void WriteIdentity(Page& page, const MetricsSnapshot& s) {
    page.Family("teskmod_build_info", Kind::kInfo, "Version of the running service.");
    page.Sample({{"version", s.version}}, std::uint64_t{1});
    page.Family("teskmod_host_info", Kind::kInfo,
                "Host name, domain, operating-system edition and processor brand (registers 110-173).");
    page.Sample({{"hostname", TextField(s, reg::kHostName, reg::kTextFieldRegisters)},
                 {"domain", TextField(s, reg::kDomainName, reg::kTextFieldRegisters)},
                 {"os", TextField(s, reg::kOsEdition, reg::kTextFieldRegisters)},
                 {"cpu", TextField(s, reg::kCpuBrand, reg::kTextFieldRegisters)}},
                std::uint64_t{1});
    page.Family("teskmod_site_info", Kind::kInfo, "Configured description and location (registers 174-205).");
    page.Sample({{"description", TextField(s, reg::kDescription, reg::kTextFieldRegisters)},
                 {"location", TextField(s, reg::kLocation, reg::kTextFieldRegisters)}},
                std::uint64_t{1});
}

void WriteMemoryAndCpu(Page& page, const MetricsSnapshot& s) {
    constexpr std::uint64_t kMiB = 1024 * 1024;
    if (s.memoryRead) {
        page.Family("teskmod_memory_total_bytes", Kind::kGauge,
                    "Total physical memory, counted in whole MiB (register 102).");
        page.Sample({}, std::uint64_t{s.totalMb} * kMiB);
        page.Family("teskmod_memory_available_bytes", Kind::kGauge,
                    "Available physical memory, counted in whole MiB (register 10).");
        page.Sample({}, std::uint64_t{s.availableMb} * kMiB);
    }
    const std::uint16_t loads = s.holding[reg::kMemoryCpuLoad];
    double ratio = 0.0;
    if (LoadRatio(loads >> 8, &ratio)) {
        page.Family("teskmod_memory_load_ratio", Kind::kGauge, "Memory in use, 0 to 1 (register 5, high byte).");
        page.Sample({}, ratio);
    }
    if (LoadRatio(loads & 0xFF, &ratio)) {
        page.Family("teskmod_cpu_load_ratio", Kind::kGauge, "Processor load, 0 to 1 (register 5, low byte).");
        page.Sample({}, ratio);
    }
    const std::uint16_t temperature = s.holding[reg::kPackageTemperature];
    if (temperature != reg::kUnavailable) {
        page.Family("teskmod_cpu_package_temperature_celsius", Kind::kGauge,
                    "Processor package temperature (register 100).");
        page.Sample({}, static_cast<double>(static_cast<std::int16_t>(temperature)));
    }
}

void WriteNetwork(Page& page, const MetricsSnapshot& s) {
    page.Family("teskmod_network_load_ratio", Kind::kGauge,
                "Received plus sent bits against the link speed of the first four adapters (registers 6-7).");
    for (std::size_t k = 0; k < s.adapters.size() && k < 4; ++k) {
        const std::uint16_t pair = s.holding[reg::kNetLoad12 + k / 2];
        const int percent = k % 2 == 0 ? pair >> 8 : pair & 0xFF;
        page.Sample({{"adapter", s.adapters[k].name}}, percent / 100.0);
    }
    page.Family("teskmod_network_receive_bytes_per_second", Kind::kGauge,
                "Bytes received per second, smoothed over the last 8 one-second samples.");
    for (const AdapterRates& adapter : s.adapters) {
        page.Sample({{"adapter", adapter.name}}, std::uint64_t{adapter.receiveBytesPerSecond});
    }
    page.Family("teskmod_network_transmit_bytes_per_second", Kind::kGauge,
                "Bytes sent per second, smoothed over the last 8 one-second samples.");
    for (const AdapterRates& adapter : s.adapters) {
        page.Sample({{"adapter", adapter.name}}, std::uint64_t{adapter.transmitBytesPerSecond});
    }
}

void WriteBoard(Page& page, const MetricsSnapshot& s) {
    page.Family("teskmod_board_monitor_value", Kind::kGauge,
                "Board monitor value by identifier, as the board library delivers it (registers 30-42, 50-54).");
    for (const reg::BoardMonitorSlot& slot : reg::kBoardMonitorSlots) {
        if (s.holding[slot.reg] == reg::kUnavailable) continue;
        page.Sample({{"id", Hex(slot.identifier)}}, std::uint64_t{s.holding[slot.reg]});
    }
    static constexpr std::pair<std::uint32_t, std::uint32_t> kValues[] = {
        {0, reg::kBoardSpecVersion},         {1, reg::kBoardValue1},
        {2, reg::kBoardValue2},              {3, reg::kBoardPnpId},
        {4, reg::kBoardPlatformRev},         {0x10000, reg::kBoardDriverVersion},
        {0x10001, reg::kBoardLibVersion},    {0x10002, reg::kBoardFirmwareVersion},
    };
    page.Family("teskmod_board_value", Kind::kGauge,
                "Board identification value by identifier (registers 206-286).");
    for (const auto& [identifier, r] : kValues) {
        if (s.holding[r] == reg::kUnavailable) continue;
        page.Sample({{"id", Hex(identifier)}}, std::uint64_t{s.holding[r]});
    }
    Labels texts = {
        {"manufacturer", TextField(s, reg::kBoardManufacturerText, reg::kBoardSlotRegisters)},
        {"name", TextField(s, reg::kBoardNameText, reg::kBoardSlotRegisters)},
        {"revision", TextField(s, reg::kBoardRevisionText, reg::kBoardSlotRegisters)},
        {"serial", TextField(s, reg::kBoardSerialText, reg::kBoardSlotRegisters)},
        {"bios_revision", TextField(s, reg::kBoardBiosRevisionText, reg::kBoardSlotRegisters)},
        {"hardware_revision", TextField(s, reg::kBoardHwRevisionText, reg::kBoardSlotRegisters)},
        {"platform_type", TextField(s, reg::kBoardPlatformTypeText, reg::kBoardSlotRegisters)},
    };
    page.Family("teskmod_board_info", Kind::kInfo, "Board identification texts (registers 236-355).");
    for (const auto& label : texts) {
        if (!label.second.empty()) {
            page.Sample(texts, std::uint64_t{1});
            break;
        }
    }
}

void WriteServer(Page& page, const MetricsSnapshot& s) {
    const CounterFigures& c = s.counters;
    page.Family("teskmod_modbus_sessions", Kind::kGauge, "Accepted Modbus TCP connections being served.");
    page.Sample({}, static_cast<std::uint64_t>(s.sessions));
    page.Family("teskmod_modbus_requests_total", Kind::kCounter, "Modbus TCP requests answered, by function code.");
    for (int f = 0; f < kCountedFunctions; ++f) {
        if (c.requests[f] != 0) page.Sample({{"function", std::to_string(f)}}, c.requests[f]);
    }
    page.Family("teskmod_modbus_exceptions_total", Kind::kCounter,
                "Modbus TCP requests answered with an exception, by function and exception code.");
    for (int f = 0; f < kCountedFunctions; ++f) {
        for (int code = 0; code < kCountedExceptionCodes; ++code) {
            if (c.exceptions[f][code] == 0) continue;
            page.Sample({{"function", std::to_string(f)}, {"code", std::to_string(code)}}, c.exceptions[f][code]);
        }
    }
    page.Family("teskmod_modbus_connections_refused_total", Kind::kCounter,
                "Connections closed right after accept, by reason.");
    page.Sample({{"reason", "access_list"}}, c.refusedByAccessList);
    page.Sample({{"reason", "table_full"}}, c.refusedTableFull);
    page.Family("teskmod_modbus_sessions_closed_for_room_total", Kind::kCounter,
                "Sessions ended to give their slot to a new connection.");
    page.Sample({}, c.closedToMakeRoom);
    page.Family("teskmod_discovery_requests_over_budget_total", Kind::kCounter,
                "Discovery requests dropped unanswered: their sender's address was over its budget.");
    page.Sample({}, c.discoveryOverBudget);
    page.Family("teskmod_discovery_requests_answered_total", Kind::kCounter, "Discovery requests answered.");
    page.Sample({}, c.discoveryAnswered);
    page.Family("teskmod_data_center_connected", Kind::kGauge,
                "1 while the configured data-center host is connected, by its place in the list (1-3).");
    for (std::size_t h = 0; h < s.dataCenters.size(); ++h) {
        page.Sample({{"host", s.dataCenters[h].address}, {"index", std::to_string(h + 1)}},
                    std::uint64_t{s.dataCenters[h].connected ? 1u : 0u});
    }
}

}  // namespace

std::string RenderMetrics(const MetricsSnapshot& snapshot, MetricsFormat format) {
    Page page(format);
    WriteIdentity(page, snapshot);
    WriteMemoryAndCpu(page, snapshot);
    WriteNetwork(page, snapshot);
    WriteBoard(page, snapshot);
    WriteServer(page, snapshot);
    return page.Finish();
}
