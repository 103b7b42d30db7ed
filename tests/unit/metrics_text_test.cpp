// The metrics page: register values and counters to metric lines, in both formats, and
// the choice of format from the Accept header.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "server/metrics_text.h"

namespace {

// Text field of the registers, as the identification fill writes it.
void PutText(MetricsSnapshot& s, std::uint32_t first, const std::string& text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        std::uint16_t& r = s.holding[first + i / 2];
        r = static_cast<std::uint16_t>(i % 2 == 0 ? (static_cast<unsigned char>(text[i]) << 8) | (r & 0xFF)
                                                  : (r & 0xFF00) | static_cast<unsigned char>(text[i]));
    }
}

// A snapshot of a host whose readings all failed: what every case starts from.
std::unique_ptr<MetricsSnapshot> FailedReadings() {
    auto s = std::make_unique<MetricsSnapshot>();
    s->version = "1.0.0";
    s->holding[reg::kMemoryCpuLoad] = 0xFF00;  // memory load unavailable, processor 0 %
    s->holding[reg::kPackageTemperature] = reg::kUnavailable;
    for (const reg::BoardMonitorSlot& slot : reg::kBoardMonitorSlots) s->holding[slot.reg] = reg::kUnavailable;
    for (std::uint32_t k : {0u, 1u, 2u, 4u, 5u, 6u, 7u, 8u}) s->holding[reg::BoardSlot(k)] = reg::kUnavailable;
    return s;
}

struct PageCase {
    const char* name;
    std::function<void(MetricsSnapshot&)> setup;
    std::vector<std::string> lines;   // whole lines the page holds
    std::vector<std::string> absent;  // text the page must not hold
};

bool HasLine(const std::string& page, const std::string& line) {
    return page.find("\n" + line + "\n") != std::string::npos || page.rfind(line + "\n", 0) == 0;
}

TEST(MetricsText, RegisterValuesBecomeMetricLines) {
    const PageCase cases[] = {
        {"failed readings are left out, not published as sentinels, and said", [](MetricsSnapshot&) {},
         {"teskmod_build_info{version=\"1.0.0\"} 1", "teskmod_cpu_load_ratio 0",
          "teskmod_reading_success{source=\"memory\"} 0",
          "teskmod_reading_success{source=\"processor_load\"} 1",
          "teskmod_reading_success{source=\"package_temperature\"} 0",
          "teskmod_reading_success{source=\"network\"} 0",
          "teskmod_reading_success{source=\"board_identity\"} 0",
          "teskmod_reading_success{source=\"board_monitor\"} 0"},
         {"teskmod_cpu_package_temperature_celsius", "teskmod_memory_total_bytes",
          "teskmod_memory_load_ratio", "teskmod_board_monitor_value{", "teskmod_board_value{",
          "teskmod_board_info{", "65535", "teskmod_filesystem_", "teskmod_boot_time_seconds",
          "teskmod_reading_age_seconds"}},
        {"extended figures with the switch on: bytes in full, an age only once read",
         [](MetricsSnapshot& s) {
             s.extended.on = true;
             s.extended.volumes = {{{"/", "ext4", "254:0", false}, {270553174016ull, 74302820352ull, false, ""}},
                                   {{"/mnt/Data Archive", "xfs", "8:17", true}, {1000, 0, true, ""}},
                                   {{"C:\\", "NTFS", "C:\\", false}, {5, 4, false, "NTFS"}}};
             s.extended.uptimeRead = true;
             s.extended.bootTimeSeconds = 1798761600;
             for (std::int64_t& age : s.extended.ages) age = -1;
             s.extended.ages[static_cast<int>(FigureSource::kVolumes)] = 12;
             s.extended.ages[static_cast<int>(FigureSource::kMemory)] = 0;
         },
         {"teskmod_filesystem_size_bytes{mountpoint=\"/\",fstype=\"ext4\"} 270553174016",
          "teskmod_filesystem_avail_bytes{mountpoint=\"/\",fstype=\"ext4\"} 74302820352",
          "teskmod_filesystem_readonly{mountpoint=\"/\",fstype=\"ext4\"} 0",
          "teskmod_filesystem_readonly{mountpoint=\"/mnt/Data Archive\",fstype=\"xfs\"} 1",
          "teskmod_filesystem_size_bytes{mountpoint=\"C:\\\\\",fstype=\"NTFS\"} 5",
          "teskmod_boot_time_seconds 1798761600", "teskmod_reading_age_seconds{source=\"volumes\"} 12",
          "teskmod_reading_age_seconds{source=\"memory\"} 0", "# TYPE teskmod_filesystem_size_bytes gauge"},
         {"teskmod_reading_age_seconds{source=\"network\"}", "e+"}},
        {"loads of register 5 as ratios",
         [](MetricsSnapshot& s) { s.holding[reg::kMemoryCpuLoad] = 75 * 256 + 37; },
         {"teskmod_memory_load_ratio 0.75", "teskmod_cpu_load_ratio 0.37"}, {}},
        {"a processor load byte past 100 is no reading",
         [](MetricsSnapshot& s) { s.holding[reg::kMemoryCpuLoad] = 40 * 256 + 0xFF; },
         {"teskmod_memory_load_ratio 0.4", "teskmod_reading_success{source=\"processor_load\"} 0"},
         {"teskmod_cpu_load_ratio"}},
        {"temperature is signed, 58 and -5 degrees",
         [](MetricsSnapshot& s) { s.holding[reg::kPackageTemperature] = 58; },
         {"teskmod_cpu_package_temperature_celsius 58"}, {}},
        {"temperature below zero",
         [](MetricsSnapshot& s) { s.holding[reg::kPackageTemperature] = 0xFFFB; },
         {"teskmod_cpu_package_temperature_celsius -5"}, {}},
        {"memory in bytes, past the 16 bits of the registers",
         [](MetricsSnapshot& s) {
             s.memoryRead = true;
             s.totalMb = 70000;
             s.availableMb = 1024;
         },
         {"teskmod_memory_total_bytes 73400320000", "teskmod_memory_available_bytes 1073741824"}, {}},
        {"texts with quotes, backslashes, line breaks and 8-bit characters",
         [](MetricsSnapshot& s) {
             PutText(s, reg::kHostName, "pc\"1\\");
             PutText(s, reg::kDescription, "Pumpe K\xFChl");
             PutText(s, reg::kLocation, "Hall\n2");
         },
         {"teskmod_host_info{hostname=\"pc\\\"1\\\\\",domain=\"\",os=\"\",cpu=\"\"} 1",
          "teskmod_site_info{description=\"Pumpe K\xC3\xBChl\",location=\"Hall\\n2\"} 1"},
         {}},
        {"a text that fills its field has no zero byte",
         [](MetricsSnapshot& s) { PutText(s, reg::kHostName, std::string(32, 'h')); },
         {"teskmod_host_info{hostname=\"" + std::string(32, 'h') + "\",domain=\"\",os=\"\",cpu=\"\"} 1"}, {}},
        {"board values and monitor values by identifier",
         [](MetricsSnapshot& s) {
             s.holding[33] = 1234;                     // monitor 0x21000
             s.holding[reg::kBoardLibVersion] = 256;   // value 0x10001
             PutText(s, reg::kBoardSerialText, "SN-7");
         },
         {"teskmod_board_monitor_value{id=\"0x21000\"} 1234", "teskmod_board_value{id=\"0x10001\"} 256",
          "teskmod_board_info{manufacturer=\"\",name=\"\",revision=\"\",serial=\"SN-7\",bios_revision=\"\","
          "hardware_revision=\"\",platform_type=\"\"} 1"},
         {"id=\"0x20000\""}},
        {"every board value and text by its identifier",
         [](MetricsSnapshot& s) {
             for (std::uint32_t k : {0u, 1u, 2u, 4u, 5u, 6u, 7u, 8u}) s.holding[206 + 10 * k] = 100 + k;
             // Board texts in slots 3 and 9 to 14.
             const char* texts[] = {"Name", "Maker", "Rev", "SN", "BIOS", "HW", "Type"};
             for (std::uint32_t k = 0; k < 7; ++k) PutText(s, 206 + 10 * (k == 0 ? 3 : 8 + k), texts[k]);
         },
         {"teskmod_board_value{id=\"0x0\"} 101", "teskmod_board_value{id=\"0x1\"} 100",
          "teskmod_board_value{id=\"0x2\"} 102", "teskmod_board_value{id=\"0x3\"} 104",
          "teskmod_board_value{id=\"0x4\"} 105", "teskmod_board_value{id=\"0x10000\"} 106",
          "teskmod_board_value{id=\"0x10001\"} 107", "teskmod_board_value{id=\"0x10002\"} 108",
          "teskmod_board_info{manufacturer=\"Maker\",name=\"Name\",revision=\"Rev\",serial=\"SN\","
          "bios_revision=\"BIOS\",hardware_revision=\"HW\",platform_type=\"Type\"} 1"},
         {}},
        {"every source gave its figure; help lines name the registers",
         [](MetricsSnapshot& s) {
             s.memoryRead = true;
             s.totalMb = 4096;
             s.availableMb = 1024;
             s.boardReady = true;
             s.holding[reg::kMemoryCpuLoad] = 75 * 256 + 37;
             s.holding[reg::kPackageTemperature] = 58;
             s.holding[54] = 3300;  // monitor 0x2100C
             s.holding[reg::kBoardPnpId] = 7;
             PutText(s, reg::kBoardNameText, "Board");
             s.adapters.push_back(AdapterRates{"eth0", 1, 2});
         },
         {"teskmod_reading_success{source=\"memory\"} 1",
          "teskmod_reading_success{source=\"processor_load\"} 1",
          "teskmod_reading_success{source=\"package_temperature\"} 1",
          "teskmod_reading_success{source=\"network\"} 1",
          "teskmod_reading_success{source=\"board_identity\"} 1",
          "teskmod_reading_success{source=\"board_monitor\"} 1",
          "# HELP teskmod_host_info Host name, domain, operating-system edition and processor brand "
          "(registers 110-173).",
          "# HELP teskmod_site_info Configured description and location (registers 174-205).",
          "# HELP teskmod_memory_total_bytes Total physical memory, counted in whole MiB (register 102).",
          "# HELP teskmod_memory_available_bytes Available physical memory, counted in whole MiB "
          "(register 10).",
          "# HELP teskmod_memory_load_ratio Memory in use, 0 to 1 (register 5, high byte).",
          "# HELP teskmod_cpu_load_ratio Processor load, 0 to 1 (register 5, low byte).",
          "# HELP teskmod_cpu_package_temperature_celsius Processor package temperature (register 100).",
          "# HELP teskmod_network_load_ratio Received plus sent bits against the link speed of the first "
          "four adapters (registers 6-7).",
          "# HELP teskmod_board_monitor_value Board monitor value by identifier, as the board library "
          "delivers it (registers 30-42, 50-54).",
          "# HELP teskmod_board_value Board identification value by identifier (registers 206-286).",
          "# HELP teskmod_board_info Board identification texts (registers 236-355).",
          "teskmod_board_monitor_value{id=\"0x2100C\"} 3300"},
         {}},
        {"network: loads of registers 6 and 7 for the first four, rates for all",
         [](MetricsSnapshot& s) {
             for (int k = 0; k < 5; ++k) {
                 s.adapters.push_back(AdapterRates{"eth" + std::to_string(k), 1000u + k, 2000u + k});
             }
             s.holding[reg::kNetLoad12] = 0x0C03;
             s.holding[reg::kNetLoad34] = 0x6400;
         },
         {"teskmod_network_load_ratio{adapter=\"eth0\"} 0.12", "teskmod_network_load_ratio{adapter=\"eth1\"} 0.03",
          "teskmod_network_load_ratio{adapter=\"eth2\"} 1", "teskmod_network_load_ratio{adapter=\"eth3\"} 0",
          "teskmod_network_receive_bytes_per_second{adapter=\"eth4\"} 1004",
          "teskmod_network_transmit_bytes_per_second{adapter=\"eth4\"} 2004"},
         {"teskmod_network_load_ratio{adapter=\"eth4\"}"}},
        {"counters and sessions",
         [](MetricsSnapshot& s) {
             s.sessions = 3;
             s.counters.requests[3] = 5;
             s.counters.requests[43] = 2;
             s.counters.exceptions[43][2] = 1;
             s.counters.refusedByAccessList = 4;
             s.counters.discoveryAnswered = 9;
             s.counters.discoveryOverBudget = 591;
         },
         {"teskmod_modbus_sessions 3", "teskmod_modbus_requests_total{function=\"3\"} 5",
          "teskmod_modbus_requests_total{function=\"43\"} 2",
          "teskmod_modbus_exceptions_total{function=\"43\",code=\"2\"} 1",
          "teskmod_modbus_connections_refused_total{reason=\"access_list\"} 4",
          "teskmod_modbus_connections_refused_total{reason=\"table_full\"} 0",
          "teskmod_modbus_sessions_closed_for_room_total 0", "teskmod_discovery_requests_answered_total 9",
          "teskmod_discovery_requests_over_budget_total 591"},
         {"function=\"4\"", "teskmod_requests_refused_by_role_total", "teskmod_tls_"}},
        {"TLS handshakes by outcome, every refusal reason shown",
         [](MetricsSnapshot& s) {
             s.counters.tlsListening = true;
             s.counters.tlsHandshakes = 12;
             s.counters.tlsResumed = 5;
             s.counters.tlsRefused[static_cast<int>(TlsRefusal::kRevoked)] = 2;
             s.counters.tlsRefused[static_cast<int>(TlsRefusal::kTimedOut)] = 31;
         },
         {"teskmod_tls_handshakes_total{resumed=\"false\"} 7", "teskmod_tls_handshakes_total{resumed=\"true\"} 5",
          "teskmod_tls_handshakes_refused_total{reason=\"revoked\"} 2",
          "teskmod_tls_handshakes_refused_total{reason=\"timeout\"} 31",
          "teskmod_tls_handshakes_refused_total{reason=\"no_certificate\"} 0",
          "teskmod_tls_handshakes_refused_total{reason=\"other\"} 0"},
         {"reason=\"none\""}},
        {"refusals by role, each row named as the operator wrote it",
         [](MetricsSnapshot& s) {
             s.counters.refusedByRole = {{"Viewer", 7}, {"Say \"hi\"\\", 1}, {"[no role]", 0}, {"[unlisted]", 3}};
         },
         {"teskmod_requests_refused_by_role_total{role=\"Viewer\"} 7",
          "teskmod_requests_refused_by_role_total{role=\"Say \\\"hi\\\"\\\\\"} 1",
          "teskmod_requests_refused_by_role_total{role=\"[no role]\"} 0",
          "teskmod_requests_refused_by_role_total{role=\"[unlisted]\"} 3"},
         {}},
        {"data-center hosts by place, connected or not",
         [](MetricsSnapshot& s) {
             s.dataCenters = {{"10.0.0.1", true}, {"", false}};
         },
         {"teskmod_data_center_connected{host=\"10.0.0.1\",index=\"1\"} 1",
          "teskmod_data_center_connected{host=\"\",index=\"2\"} 0"},
         {}},
    };
    for (const PageCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto snapshot = FailedReadings();
        c.setup(*snapshot);
        const std::string page = RenderMetrics(*snapshot, MetricsFormat::kPrometheusText);
        for (const std::string& line : c.lines) EXPECT_TRUE(HasLine(page, line)) << line << "\n" << page;
        for (const std::string& text : c.absent) EXPECT_EQ(page.find(text), std::string::npos) << text;
        EXPECT_EQ(page.find("# EOF"), std::string::npos);
    }
}

TEST(MetricsText, FamiliesAreNamedAsEachFormatWants) {
    auto snapshot = FailedReadings();
    snapshot->counters.requests[3] = 1;
    const std::string text = RenderMetrics(*snapshot, MetricsFormat::kPrometheusText);
    const std::string open = RenderMetrics(*snapshot, MetricsFormat::kOpenMetrics);
    struct Expect {
        const std::string& page;
        std::vector<std::string> lines;
    };
    const Expect expects[] = {
        {text,
         {"# TYPE teskmod_build_info gauge", "# TYPE teskmod_modbus_requests_total counter",
          "# TYPE teskmod_cpu_load_ratio gauge"}},
        {open,
         {"# TYPE teskmod_build info", "teskmod_build_info{version=\"1.0.0\"} 1",
          "# TYPE teskmod_modbus_requests counter", "teskmod_modbus_requests_total{function=\"3\"} 1",
          "# TYPE teskmod_cpu_load_ratio gauge"}},
    };
    for (const Expect& e : expects) {
        for (const std::string& line : e.lines) EXPECT_TRUE(HasLine(e.page, line)) << line;
    }
    ASSERT_GE(open.size(), 6u);
    EXPECT_EQ(open.substr(open.size() - 6), "# EOF\n");
    // Each family once, announced before its samples.
    EXPECT_EQ(text.find("# TYPE teskmod_modbus_requests_total"), text.rfind("# TYPE teskmod_modbus_requests_total"));
    EXPECT_LT(open.find("# TYPE teskmod_modbus_requests counter"), open.find("teskmod_modbus_requests_total{"));
}

TEST(MetricsFormat, AcceptHeaderChoosesTheFormat) {
    struct Case {
        const char* accept;
        MetricsFormat expected;
    };
    const MetricsFormat kText = MetricsFormat::kPrometheusText;
    const MetricsFormat kOpen = MetricsFormat::kOpenMetrics;
    const Case cases[] = {
        {nullptr, kText},
        {"", kText},
        {"*/*", kText},
        {"text/plain", kText},
        // What Prometheus sends.
        {"application/openmetrics-text;version=1.0.0,application/openmetrics-text;version=0.0.1;q=0.75,"
         "text/plain;version=0.0.4;q=0.5,*/*;q=0.1",
         kOpen},
        {"application/openmetrics-text", kOpen},
        {"Application/OpenMetrics-Text; Version=1.0.0", kOpen},
        {"application/openmetrics-text; version=0.0.1", kText},  // a version not served
        {"application/openmetrics-text;q=0", kText},
        {"application/openmetrics-text;q=abc", kText},
        {"text/plain;q=0.9, application/openmetrics-text;q=0.5", kText},
        {"text/plain;q=0.5, application/openmetrics-text", kOpen},
        // A tie goes to OpenMetrics.
        {"text/plain;q=0.5, application/openmetrics-text;q=0.5", kOpen},
        {"text/plain, application/openmetrics-text", kOpen},
        {"application/openmetrics-text;q=0.5, */*", kText},
        {"application/openmetrics-text;q=0.5, text/plain;version=9.9, */*", kOpen},
        {"application/json", kText},
        {",,;;=,", kText},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ChooseMetricsFormat(c.accept), c.expected) << (c.accept ? c.accept : "(none)");
    }
    EXPECT_STREQ(MetricsContentType(kText), "text/plain; version=0.0.4; charset=utf-8");
    EXPECT_STREQ(MetricsContentType(kOpen), "application/openmetrics-text; version=1.0.0; charset=utf-8");
}

}  // namespace
