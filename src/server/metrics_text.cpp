#include "server/metrics_text.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <span>
#include <utility>
#include <vector>

#include "sysinfo/register_ranges.h"
#include "sysinfo/text_field.h"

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
    void Family(const char* name, Kind kind, std::string help) {
        pending_ = true;
        name_ = name;
        kind_ = kind;
        help_ = std::move(help);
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
    std::string help_;
};

// A text field of the snapshot's registers.
std::string TextField(const MetricsSnapshot& s, std::uint32_t first, std::uint32_t registers) {
    return ReadTextField(std::span(s.holding).subspan(first, registers));
}

// Where rows publish a value, for a help line: "register 102", "registers 6-7",
// "registers 30-42, 50-54".
std::string Where(const std::vector<const reg::Row*>& rows) {
    const std::vector<reg::Range> ranges = reg::Merged(rows);
    const bool one = ranges.size() == 1 && ranges.front().first == ranges.front().last;
    return (one ? "register " : "registers ") + reg::RangesText(ranges, "-", ", ");
}

// From the first register of rows to the last: the board rows, whose slots lie among
// each other's.
std::string Across(const std::vector<const reg::Row*>& rows) {
    const reg::Range across{rows.front()->first, reg::RangeOf(*rows.back()).last};
    return "registers " + reg::RangeText(across, "-");
}

// The board library's values or texts, in the order of their identifiers.
std::vector<const reg::Row*> ByIdentifier(reg::Type type) {
    std::vector<const reg::Row*> rows = reg::RowsOf(reg::kRows, type);
    std::sort(rows.begin(), rows.end(),
              [](const reg::Row* a, const reg::Row* b) { return a->identifier < b->identifier; });
    return rows;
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
                "Host name, domain, operating-system edition and processor brand (" +
                    Where({&reg::At("host_name"), &reg::At("domain_name"), &reg::At("os_edition"),
                           &reg::At("cpu_brand")}) +
                    ").");
    page.Sample({{"hostname", TextField(s, reg::kHostName, reg::kTextFieldRegisters)},
                 {"domain", TextField(s, reg::kDomainName, reg::kTextFieldRegisters)},
                 {"os", TextField(s, reg::kOsEdition, reg::kTextFieldRegisters)},
                 {"cpu", TextField(s, reg::kCpuBrand, reg::kTextFieldRegisters)}},
                std::uint64_t{1});
    page.Family("teskmod_site_info", Kind::kInfo,
                "Configured description and location (" +
                    Where({&reg::At("description"), &reg::At("location")}) + ").");
    page.Sample({{"description", TextField(s, reg::kDescription, reg::kTextFieldRegisters)},
                 {"location", TextField(s, reg::kLocation, reg::kTextFieldRegisters)}},
                std::uint64_t{1});
}

void WriteMemoryAndCpu(Page& page, const MetricsSnapshot& s) {
    constexpr std::uint64_t kMiB = 1024 * 1024;
    if (s.memoryRead) {
        page.Family("teskmod_memory_total_bytes", Kind::kGauge,
                    "Total physical memory, counted in whole MiB (" +
                        Where({&reg::At("total_memory")}) + ").");
        page.Sample({}, std::uint64_t{s.totalMb} * kMiB);
        page.Family("teskmod_memory_available_bytes", Kind::kGauge,
                    "Available physical memory, counted in whole MiB (" +
                        Where({&reg::At("avail_memory")}) + ").");
        page.Sample({}, std::uint64_t{s.availableMb} * kMiB);
    }
    const std::string loads = Where({&reg::At("memory_cpu_load")});
    const std::uint16_t loadBytes = s.holding[reg::kMemoryCpuLoad];
    double ratio = 0.0;
    if (LoadRatio(loadBytes >> 8, &ratio)) {
        page.Family("teskmod_memory_load_ratio", Kind::kGauge,
                    "Memory in use, 0 to 1 (" + loads + ", high byte).");
        page.Sample({}, ratio);
    }
    if (LoadRatio(loadBytes & 0xFF, &ratio)) {
        page.Family("teskmod_cpu_load_ratio", Kind::kGauge,
                    "Processor load, 0 to 1 (" + loads + ", low byte).");
        page.Sample({}, ratio);
    }
    const std::uint16_t temperature = s.holding[reg::kPackageTemperature];
    if (temperature != reg::kUnavailable) {
        page.Family("teskmod_cpu_package_temperature_celsius", Kind::kGauge,
                    "Processor package temperature (" + Where({&reg::At("package_temperature")}) +
                        ").");
        page.Sample({}, static_cast<double>(static_cast<std::int16_t>(temperature)));
    }
}

void WriteNetwork(Page& page, const MetricsSnapshot& s) {
    page.Family("teskmod_network_load_ratio", Kind::kGauge,
                "Received plus sent bits against the link speed of the first four adapters (" +
                    Where({&reg::At("net_load_12"), &reg::At("net_load_34")}) + ").");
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
                "Board monitor value by identifier, as the board library delivers it (" +
                    Where(reg::RowsOf(reg::kRows, reg::Type::MonitorValue)) + ").");
    for (const reg::BoardMonitorSlot& slot : reg::kBoardMonitorSlots) {
        if (s.holding[slot.reg] == reg::kUnavailable) continue;
        page.Sample({{"id", Hex(slot.identifier)}}, std::uint64_t{s.holding[slot.reg]});
    }
    page.Family("teskmod_board_value", Kind::kGauge,
                "Board identification value by identifier (" +
                    Across(reg::RowsOf(reg::kRows, reg::Type::BoardValue)) + ").");
    for (const reg::Row* value : ByIdentifier(reg::Type::BoardValue)) {
        if (s.holding[value->first] == reg::kUnavailable) continue;
        page.Sample({{"id", Hex(value->identifier)}}, std::uint64_t{s.holding[value->first]});
    }
    Labels texts;
    bool anyText = false;
    for (const reg::Row* text : ByIdentifier(reg::Type::BoardText)) {
        texts.emplace_back(text->metricLabel, TextField(s, text->first, text->count));
        anyText = anyText || !texts.back().second.empty();
    }
    page.Family("teskmod_board_info", Kind::kInfo,
                "Board identification texts (" +
                    Across(reg::RowsOf(reg::kRows, reg::Type::BoardText)) + ").");
    if (anyText) page.Sample(texts, std::uint64_t{1});
}

// Whether a source gave its figure at this scrape: the metrics of one that did not are
// left out of the page, and this says so.
struct ReadingSource {
    const char* name;
    bool (*gave)(const MetricsSnapshot&);
};

constexpr ReadingSource kReadingSources[] = {
    {"memory", [](const MetricsSnapshot& s) { return s.memoryRead; }},
    {"processor_load",
     [](const MetricsSnapshot& s) {
         double ratio = 0.0;
         return LoadRatio(s.holding[reg::kMemoryCpuLoad] & 0xFF, &ratio);
     }},
    {"package_temperature",
     [](const MetricsSnapshot& s) {
         return s.holding[reg::kPackageTemperature] != reg::kUnavailable;
     }},
    {"network", [](const MetricsSnapshot& s) { return !s.adapters.empty(); }},
    {"board_identity", [](const MetricsSnapshot& s) { return s.boardReady; }},
    {"board_monitor",
     [](const MetricsSnapshot& s) {
         return std::any_of(reg::kBoardMonitorSlots.begin(), reg::kBoardMonitorSlots.end(),
                            [&s](const reg::BoardMonitorSlot& slot) {
                                return s.holding[slot.reg] != reg::kUnavailable;
                            });
     }},
};

void WriteReadings(Page& page, const MetricsSnapshot& s) {
    page.Family("teskmod_reading_success", Kind::kGauge,
                "1 when the source gave its figure at this scrape, 0 when it did not (its metrics "
                "are then left out), by source.");
    for (const ReadingSource& source : kReadingSources) {
        page.Sample({{"source", source.name}}, std::uint64_t{source.gave(s) ? 1u : 0u});
    }
}

void WriteTlsHandshakes(Page& page, const CounterFigures& c) {
    page.Family("teskmod_tls_handshakes_total", Kind::kCounter,
                "TLS handshakes of Modbus masters finished, by whether they resumed an earlier session.");
    page.Sample({{"resumed", "false"}}, c.tlsHandshakes - c.tlsResumed);
    page.Sample({{"resumed", "true"}}, c.tlsResumed);
    page.Family("teskmod_tls_handshakes_refused_total", Kind::kCounter,
                "TLS handshakes of Modbus masters refused or not finished in time, by reason.");
    for (int r = 1; r < kTlsRefusals; ++r) {
        page.Sample({{"reason", TlsRefusalName(static_cast<TlsRefusal>(r))}}, c.tlsRefused[r]);
    }
}

// The extended figures, under the names the node exporter gives them; nothing without
// the switch.
void WriteFileSystems(Page& page, const ExtendedFiguresSnapshot& e) {
    auto labels = [](const VolumeReading& v) {
        return Labels{{"mountpoint", v.mount.mountPoint}, {"fstype", v.mount.fsType}};
    };
    page.Family("teskmod_filesystem_size_bytes", Kind::kGauge,
                "Size of the local file system, in bytes (the input registers' volume slots).");
    for (const VolumeReading& v : e.volumes) page.Sample(labels(v), v.figures.totalBytes);
    page.Family("teskmod_filesystem_avail_bytes", Kind::kGauge,
                "Bytes of the file system an unprivileged user may still write.");
    for (const VolumeReading& v : e.volumes) page.Sample(labels(v), v.figures.availableBytes);
    page.Family("teskmod_filesystem_readonly", Kind::kGauge, "1 when the file system is read-only.");
    for (const VolumeReading& v : e.volumes) page.Sample(labels(v), std::uint64_t{v.mount.readOnly ? 1u : 0u});
}

void WriteExtendedFigures(Page& page, const ExtendedFiguresSnapshot& e) {
    if (!e.on) return;
    WriteFileSystems(page, e);
    if (e.uptimeRead && e.bootTimeSeconds >= 0) {
        page.Family("teskmod_boot_time_seconds", Kind::kGauge,
                    "When the computer started, in seconds since 1970 (from the uptime of input "
                    "registers " + reg::RangeText({reg::input::kUptime, reg::input::kUptime + 1}, "-") + ").");
        page.Sample({}, static_cast<std::uint64_t>(e.bootTimeSeconds));
    }
    page.Family("teskmod_reading_age_seconds", Kind::kGauge,
                "Seconds since the source last gave a good reading, by source (left out for a "
                "source that never did).");
    for (int k = 0; k < kFigureSourceCount; ++k) {
        if (e.ages[k] < 0) continue;
        page.Sample({{"source", FigureSourceName(static_cast<FigureSource>(k))}},
                    static_cast<std::uint64_t>(e.ages[k]));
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
    if (!c.refusedByRole.empty()) {
        page.Family("teskmod_requests_refused_by_role_total", Kind::kCounter,
                    "Modbus requests over TLS refused for the role of their master's certificate, by "
                    "role ([no role]: none or a malformed one; [unlisted]: one not in [ROLES]).");
        for (const auto& [label, count] : c.refusedByRole) page.Sample({{"role", label}}, count);
    }
    if (c.tlsListening) WriteTlsHandshakes(page, c);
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
    WriteReadings(page, snapshot);
    WriteExtendedFigures(page, snapshot.extended);
    WriteServer(page, snapshot);
    return page.Finish();
}
