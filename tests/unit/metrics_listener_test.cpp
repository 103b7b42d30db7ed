// The metrics endpoint over real loopback sockets: what each request gets, scrapers the
// access list refuses, a stalled scraper beside a working one, and the reading of its
// settings.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "loopback_helpers.h"
#include "program/metrics_settings.h"
#include "quick_server.h"
#include "server/metrics_listener.h"
#include "server/server_counters.h"
#include "modbus/request_processing.h"
#include "socket_exchange.h"

namespace {

using namespace std::chrono_literals;

// A server state with the endpoint listening on a free loopback port.
struct Endpoint {
    explicit Endpoint(const AccessList& access = AccessList{}) {
        if (StartSockets() != 0) return;
        ServerConfig config = QuickServerConfig();
        config.access = access;
        config.metrics.port = FreePort();
        config.metrics.address = kLoopback;
        config.metrics.requestTimeout = 400ms;
        server = std::make_unique<ServerState>(config);
        started = listener.Start(*server);
    }
    ~Endpoint() { listener.Stop(); }

    SocketHandle Connect() const {
        SocketHandle socket = OpenTcpSocket();
        if (socket == 0) return 0;
        SetReceiveTimeout(socket, 5000);
        if (ConnectSocket(socket, {kLoopback, static_cast<std::uint16_t>(server->config.metrics.port)}) != 0) {
            CloseSocket(socket);
            return 0;
        }
        return socket;
    }

    // Sends request and returns everything the endpoint sends until it closes.
    std::string Ask(const std::string& request) const {
        SocketHandle socket = Connect();
        if (socket == 0) return "(no connection)";
        SendAll(socket, request);
        std::string reply = ReceiveBytes(socket, 1 << 20);
        CloseSocket(socket);
        return reply;
    }

    std::unique_ptr<ServerState> server;
    MetricsListener listener;
    bool started = false;
};

// The status code and reason of a reply (the HTTP version before them varies).
std::string StatusLine(const std::string& reply) {
    if (reply.rfind("HTTP/1.", 0) != 0 || reply.size() < 9) return reply.substr(0, 40);
    return reply.substr(9, reply.find("\r\n") - 9);
}

TEST(MetricsEndpoint, AnswersEachRequestAsDocumented) {
    Endpoint endpoint;
    ASSERT_TRUE(endpoint.started);
    struct Case {
        const char* name;
        std::string request;
        std::string status;       // status line; empty: closed without a reply
        std::string contains;     // in the reply, when not empty
    };
    const std::string kOpen = "Accept: application/openmetrics-text;version=1.0.0\r\n";
    const Case cases[] = {
        {"text format by default", "GET /metrics HTTP/1.1\r\nHost: h\r\n\r\n", "200 OK",
         "Content-Type: text/plain; version=0.0.4"},
        {"OpenMetrics when asked", "GET /metrics HTTP/1.1\r\n" + kOpen + "\r\n", "200 OK",
         "Content-Type: application/openmetrics-text; version=1.0.0"},
        {"OpenMetrics ends with its EOF", "GET /metrics HTTP/1.1\r\n" + kOpen + "\r\n", "200 OK",
         "teskmod_discovery_requests_answered_total 0\n# EOF\n"},
        {"query ignored, HTTP/1.0", "GET /metrics?debug=1 HTTP/1.0\r\n\r\n", "200 OK",
         "teskmod_build_info{version="},
        {"POST", "POST /metrics HTTP/1.1\r\nContent-Length: 0\r\n\r\n", "405 Method Not Allowed",
         "Allow: GET"},
        {"HEAD", "HEAD /metrics HTTP/1.1\r\n\r\n", "405 Method Not Allowed", ""},
        {"root path", "GET / HTTP/1.1\r\n\r\n", "404 Not Found", ""},
        {"longer path", "GET /metricsx HTTP/1.1\r\n\r\n", "404 Not Found", ""},
        {"path below", "GET /metrics/x HTTP/1.1\r\n\r\n", "404 Not Found", ""},
        {"POST elsewhere", "POST /x HTTP/1.1\r\nContent-Length: 0\r\n\r\n", "404 Not Found", ""},
        {"not a request line", "GARBAGE\r\n\r\n", "400 Bad Request", ""},
        {"no version", "GET /metrics\r\n\r\n", "400 Bad Request", ""},
        {"header section over 8 KiB", "GET /metrics HTTP/1.1\r\nX-Fill: " + std::string(9000, 'a') + "\r\n\r\n", "",
         ""},
        {"control bytes in the header section", std::string("GET /metrics HTTP/1.1\r\nX: \x01\x02\r\n\r\n"), "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string reply = endpoint.Ask(c.request);
        if (c.status.empty()) {
            EXPECT_EQ(reply, "");
            continue;
        }
        EXPECT_EQ(StatusLine(reply), c.status) << reply.substr(0, 300);
        if (!c.contains.empty()) {
            EXPECT_NE(reply.find(c.contains), std::string::npos) << reply.substr(0, 600);
        }
    }
}

TEST(MetricsEndpoint, PublishesTheServersCounters) {
    Endpoint endpoint;
    ASSERT_TRUE(endpoint.started);
    std::uint8_t request[kRequestBufferSize] = {0, 1, 0, 0, 0, 6, 1, 0x41};  // unknown function 65
    ModbusReply reply = ProcessRequest(request, ServedImageOf(*endpoint.server));
    CountReply(endpoint.server->counters, request, reply);
    const std::string page = endpoint.Ask("GET /metrics HTTP/1.1\r\n\r\n");
    EXPECT_NE(page.find("\nteskmod_modbus_requests_total{function=\"65\"} 1\n"), std::string::npos) << page;
    EXPECT_NE(page.find("\nteskmod_modbus_exceptions_total{function=\"65\",code=\"1\"} 1\n"), std::string::npos);
}

TEST(MetricsEndpoint, ScrapersOffTheAccessListAreClosedAtOnce) {
    AccessListReport report;
    Endpoint elsewhere(ParseAccessList("10.9.9.9;192.168.0.0/16", &report));
    ASSERT_TRUE(elsewhere.started);
    EXPECT_EQ(elsewhere.Ask("GET /metrics HTTP/1.1\r\n\r\n"), "");

    Endpoint loopback(ParseAccessList("10.9.9.9;127.0.0.0/8", &report));
    ASSERT_TRUE(loopback.started);
    EXPECT_EQ(StatusLine(loopback.Ask("GET /metrics HTTP/1.1\r\n\r\n")), "200 OK");

    Endpoint nobody(ParseAccessList("not-an-address", &report));
    ASSERT_TRUE(nobody.started);
    EXPECT_EQ(nobody.Ask("GET /metrics HTTP/1.1\r\n\r\n"), "");
}

TEST(MetricsEndpoint, StalledScraperDelaysNobodyAndIsClosed) {
    Endpoint endpoint;
    ASSERT_TRUE(endpoint.started);
    SocketHandle stalled = endpoint.Connect();
    ASSERT_NE(stalled, 0u);
    ASSERT_TRUE(SendAll(stalled, std::string("GET /metr")));
    // Another scrape is answered while the first one is still incomplete.
    EXPECT_EQ(StatusLine(endpoint.Ask("GET /metrics HTTP/1.1\r\n\r\n")), "200 OK");
    // The stalled one is closed without a reply once its request time runs out (the
    // receive waits up to 5 s, far past the 0.4 s of this endpoint).
    EXPECT_EQ(ReceiveBytes(stalled, 1), "");
    EXPECT_TRUE(ClosedByPeer(stalled));
    CloseSocket(stalled);
}

TEST(MetricsEndpoint, PortTakenIsAFailedStart) {
    Endpoint first;
    ASSERT_TRUE(first.started);
    ServerConfig config = QuickServerConfig();
    config.metrics = first.server->config.metrics;
    ServerState second(config);
    MetricsListener listener;
    EXPECT_FALSE(listener.Start(second));
}

TEST(MetricsEndpoint, RoutesAndAccessControlText) {
    EXPECT_EQ(RouteMetricsRequest("GET", "/metrics"), MetricsRoute::kServe);
    EXPECT_EQ(RouteMetricsRequest("get", "/metrics"), MetricsRoute::kMethodNotAllowed);  // methods are case-sensitive
    EXPECT_EQ(RouteMetricsRequest("PUT", "/metrics"), MetricsRoute::kMethodNotAllowed);
    EXPECT_EQ(RouteMetricsRequest("GET", "/Metrics"), MetricsRoute::kNotFound);
    EXPECT_EQ(RouteMetricsRequest("GET", ""), MetricsRoute::kNotFound);

    AccessListReport report;
    EXPECT_EQ(HttpAccessControl(AccessList{}), "");
    EXPECT_EQ(HttpAccessControl(ParseAccessList("127.0.0.1;10.20.0.0/16;0.0.0.0/0", &report)),
              "-0.0.0.0/0,+127.0.0.1/32,+10.20.0.0/16,+0.0.0.0/0");
    EXPECT_EQ(HttpAccessControl(ParseAccessList("x", &report)), "-0.0.0.0/0");
}

TEST(MetricsSettings, PortAndAddressValues) {
    struct Case {
        const char* port;
        const char* address;
        int expectedPort;
        std::uint32_t expectedAddress;
        bool problem;
    };
    const Case cases[] = {
        {"", "", 0, 0, false},                   // no key: off
        {"0", "", 0, 0, false},                  // off by choice
        {"9561", "", 9561, 0, false},            // every address
        {" 9561 ", "10.1.2.3", 9561, 0x0A010203, false},
        {"65535", "", 65535, 0, false},
        {"65536", "", 0, 0, true},               // no port: off, said so
        {"-1", "", 0, 0, true},
        {"9562 x", "", 9562, 0, false},          // numbers convert as atoi does
        {"x95", "", 0, 0, true},
        {" ", "", 0, 0, false},                  // empty: off
        {"9561", "metrics.local", 0, 0, true},   // an address not read keeps it off
        {"9561", "10.1.2", 0, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.port) + " / " + c.address);
        MetricsSettingsReading reading = ReadMetricsValues(c.port, c.address);
        EXPECT_EQ(reading.config.port, c.expectedPort);
        EXPECT_EQ(reading.config.address, c.expectedAddress);
        EXPECT_EQ(!reading.problem.empty(), c.problem) << reading.problem;
    }
}

TEST(ServerCounters, CountsFunctionsAndExceptionCodes) {
    ServerCounters counters;
    std::uint8_t request[kRequestBufferSize] = {0, 1, 0, 0, 0, 6, 1, 3};
    ModbusReply reply{};
    reply.isException = false;
    CountReply(counters, request, reply);
    reply.isException = true;
    reply.bytes[frame::kFunction + 1] = 2;
    CountReply(counters, request, reply);
    reply.bytes[frame::kFunction + 1] = 0x20;  // past the codes counted one by one
    request[frame::kFunction] = 0xFF;
    CountReply(counters, request, reply);
    EXPECT_EQ(counters.requests[3].load(), 2u);
    EXPECT_EQ(counters.exceptions[3][2].load(), 1u);
    EXPECT_EQ(counters.requests[0xFF].load(), 1u);
    EXPECT_EQ(counters.exceptions[0xFF][kCountedExceptionCodes - 1].load(), 1u);
}

}  // namespace
