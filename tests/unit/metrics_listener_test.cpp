// The metrics endpoint over real loopback sockets: what each request gets, scrapers the
// access list refuses, stalled, trickling and idle clients beside a working scraper,
// and the reading of its settings.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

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
    explicit Endpoint(const AccessList& access = AccessList{},
                      std::chrono::milliseconds requestTimeout = 400ms) {
        if (StartSockets() != 0) return;
        ServerConfig config = QuickServerConfig();
        config.access = access;
        config.metrics.port = FreePort();
        config.metrics.address = kLoopback;
        config.metrics.requestTimeout = requestTimeout;
        server = std::make_unique<ServerState>(config);
        started = listener.Start(*server);
    }
    ~Endpoint() { listener.Stop(); }

    SocketHandle Connect(int receiveTimeoutMs = 5000) const {
        SocketHandle socket = OpenTcpSocket();
        if (socket == 0) return 0;
        SetReceiveTimeout(socket, receiveTimeoutMs);
        if (ConnectSocket(socket, {kLoopback, static_cast<std::uint16_t>(server->config.metrics.port)}) != 0) {
            CloseSocket(socket);
            return 0;
        }
        return socket;
    }

    // Sends request and returns everything the endpoint sends until it closes (or until
    // a receive has waited receiveTimeoutMs).
    std::string Ask(const std::string& request, int receiveTimeoutMs = 5000) const {
        SocketHandle socket = Connect(receiveTimeoutMs);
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

// A scrape as a scraper with a 2 s deadline makes it, which must get the page.
constexpr int kScrapeDeadlineMs = 2000;
const char kScrape[] = "GET /metrics HTTP/1.1\r\nHost: h\r\n\r\n";

// Connections waiting for their header section without a worker (docs/metrics.md).
constexpr int kWaitingRoom = 32;

// What the endpoint sends on socket while the client goes on sending drip every 100 ms,
// and whether it closed the connection within rounds drips.
struct Outcome {
    std::string reply;
    bool closed = false;
};
Outcome ReceiveWhileDripping(SocketHandle socket, const std::string& drip, int rounds) {
    SetReceiveTimeout(socket, 100);
    Outcome outcome;
    for (int i = 0; i < rounds && !outcome.closed; ++i) {
        SendAll(socket, drip);
        char buffer[4096];
        int error = 0;
        for (;;) {
            int n = ReceiveSocket(socket, buffer, sizeof(buffer), &error);
            if (n > 0) {
                outcome.reply.append(buffer, static_cast<std::size_t>(n));
                continue;
            }
            outcome.closed = n == 0 || (error != kSocketErrorPending && error != kSocketErrorTimedOut);
            break;
        }
    }
    return outcome;
}

// The whole of an error reply the endpoint writes itself.
std::string OwnReply(const std::string& status, const std::string& reason) {
    return "HTTP/1.1 " + status + " " + reason + "\r\nContent-Type: text/plain\r\nContent-Length: " +
           std::to_string(reason.size() + 1) + "\r\nConnection: close\r\n\r\n" + reason + "\n";
}

TEST(RealTimeMetricsEndpoint, AnswersEachRequestAsDocumented) {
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

// No byte of a request reaches a reply: an error's status line and headers are made from
// the status code alone, and what cannot be read as a header section is closed unanswered.
TEST(RealTimeMetricsEndpoint, ErrorRepliesCarryNoRequestBytes) {
    Endpoint endpoint;
    ASSERT_TRUE(endpoint.started);
    struct Case {
        const char* name;
        std::string request;
        std::string reply;  // the whole reply; empty: closed without one
    };
    const Case cases[] = {
        {"version text with CR LF in it", "THIS IS NOT HTTP\r\n\r\n", OwnReply("400", "Bad Request")},
        {"no HTTP version", "GET /metrics\r\n\r\n", OwnReply("400", "Bad Request")},
        {"version without its name", "GET /metrics 1.1\r\n\r\n", OwnReply("400", "Bad Request")},
        {"unknown version", "GET /metrics HTTP/9.9\r\n\r\n", OwnReply("505", "HTTP Version not supported")},
        {"version with a tail", "GET /metrics HTTP/1.1<x>\r\n\r\n", OwnReply("505", "HTTP Version not supported")},
        {"method unknown", "FOO /metrics HTTP/1.1\r\n\r\n", OwnReply("400", "Bad Request")},
        {"length not a number", "GET /metrics HTTP/1.1\r\nContent-Length: x1\r\n\r\n",
         OwnReply("411", "Length Required")},
        {"binary garbage", "\xff\xfe\x80\x99 /metrics HTTP/1.1\r\n\r\n", OwnReply("400", "Bad Request")},
        {"binary with control bytes", std::string("\x16\x03\x01\x00\xa5\x01\x00\x00\xa1\x03\x03", 11), ""},
        {"overlong request line", "GET /" + std::string(9000, 'a') + " HTTP/1.1\r\n\r\n", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(endpoint.Ask(c.request), c.reply);
    }
}

// A request with a body gets 413 and its connection closed, the body unread: the client
// below goes on sending it, ten times the request time, and is closed all the same.
TEST(RealTimeMetricsEndpoint, RequestWithABodyIsRefusedUnread) {
    Endpoint endpoint;
    ASSERT_TRUE(endpoint.started);
    struct Case {
        const char* name;
        std::string request;
        std::string drip;
    };
    const Case cases[] = {
        {"GET announcing a long body", "GET /metrics HTTP/1.1\r\nContent-Length: 1000000000\r\n\r\n", "a"},
        {"GET with its short body whole", "GET /metrics HTTP/1.1\r\nContent-Length: 5\r\n\r\nhello", ""},
        {"POST with a body", "POST /metrics HTTP/1.1\r\nContent-Length: 100\r\n\r\nab", "a"},
        {"chunked body", "POST /x HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n400\r\n", "a"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SocketHandle socket = endpoint.Connect();
        ASSERT_NE(socket, 0u);
        ASSERT_TRUE(SendAll(socket, c.request));
        const Outcome outcome = ReceiveWhileDripping(socket, c.drip, 40);
        EXPECT_TRUE(outcome.closed);
        EXPECT_EQ(outcome.reply, OwnReply("413", "Content Too Large"));
        CloseSocket(socket);
    }
}

// Four clients that trickle their request (a byte of body or a header line every 0.1 s)
// take no worker from a scrape. The request time is longer than the scrape's deadline,
// so a worker held for it by a trickling client would fail the scrape.
TEST(RealTimeMetricsEndpoint, TricklingClientsDelayNoScrape) {
    struct Case {
        const char* name;
        std::string opening;
        std::string drip;
    };
    const Case cases[] = {
        {"body a byte at a time", "GET /metrics HTTP/1.1\r\nContent-Length: 1000000000\r\n\r\n", "a"},
        {"header a line at a time", "GET /metrics HTTP/1.1\r\n", "X-Drip: a\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Endpoint endpoint(AccessList{}, 3000ms);
        ASSERT_TRUE(endpoint.started);
        std::vector<SocketHandle> tricklers;
        for (int i = 0; i < 4; ++i) {
            tricklers.push_back(endpoint.Connect());
            ASSERT_NE(tricklers.back(), 0u);
            ASSERT_TRUE(SendAll(tricklers.back(), c.opening));
        }
        {
            Dripper dripper(tricklers, c.drip);
            dripper.AwaitRounds(3);
            EXPECT_EQ(StatusLine(endpoint.Ask(kScrape, kScrapeDeadlineMs)), "200 OK");
        }
        for (SocketHandle socket : tricklers) CloseSocket(socket);
    }
}

// Connections that send nothing wait without a worker, at most kWaitingRoom of them: a
// scrape beside 40 of them is served, and each connection over the bound closed the one
// that had waited longest.
TEST(RealTimeMetricsEndpoint, IdleConnectionsAreBoundedOldestClosedFirst) {
    Endpoint endpoint(AccessList{}, 10000ms);  // none is closed for its time in this test
    ASSERT_TRUE(endpoint.started);
    std::vector<SocketHandle> idle;
    for (int i = 0; i < 40; ++i) {
        idle.push_back(endpoint.Connect());
        ASSERT_NE(idle.back(), 0u);
    }
    EXPECT_EQ(StatusLine(endpoint.Ask(kScrape, kScrapeDeadlineMs)), "200 OK");
    const std::size_t closedForRoom = idle.size() + 1 - kWaitingRoom;  // the scrape came in too
    for (std::size_t i = 0; i < idle.size(); ++i) {
        SCOPED_TRACE("idle connection " + std::to_string(i));
        if (i >= closedForRoom) SetReceiveTimeout(idle[i], 20);  // still open: the receive times out
        EXPECT_EQ(ClosedByPeer(idle[i]), i < closedForRoom);
        CloseSocket(idle[i]);
    }
}

TEST(RealTimeMetricsEndpoint, PublishesTheServersCounters) {
    Endpoint endpoint;
    ASSERT_TRUE(endpoint.started);
    std::uint8_t request[kRequestBufferSize] = {0, 1, 0, 0, 0, 6, 1, 0x41};  // unknown function 65
    ModbusReply reply = ProcessRequest(request, ServedImageOf(*endpoint.server));
    CountReply(endpoint.server->counters, request, reply);
    const std::string page = endpoint.Ask("GET /metrics HTTP/1.1\r\n\r\n");
    EXPECT_NE(page.find("\nteskmod_modbus_requests_total{function=\"65\"} 1\n"), std::string::npos) << page;
    EXPECT_NE(page.find("\nteskmod_modbus_exceptions_total{function=\"65\",code=\"1\"} 1\n"), std::string::npos);
}

TEST(RealTimeMetricsEndpoint, ScrapersOffTheAccessListAreClosedAtOnce) {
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

TEST(RealTimeMetricsEndpoint, StalledScraperDelaysNobodyAndIsClosed) {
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

TEST(RealTimeMetricsEndpoint, PortTakenIsAFailedStart) {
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
        {"0", "metrics.local", 0, 0, true},      // off, and still an address not read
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
