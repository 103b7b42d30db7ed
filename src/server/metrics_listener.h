#pragma once

// The opt-in metrics endpoint: an HTTP listener (the embedded civetweb server, patched
// by cmake/civetweb-patches/) that answers GET /metrics with the page of metrics_text.h.
// Scrapers the access list does not hold are closed right after accept. A connection
// waits for its header section without a worker, among at most 32 such (the one waiting
// longest is closed to admit another); one whose header section is not complete within
// the request time-out, or outgrows 8 KiB, is closed without a reply. A request with a
// body gets 413 and is closed with the body unread. With a certificate configured
// (metrics_tls.h) the port speaks HTTPS only; the TLS handshake, too, is made while the
// connection waits without a worker, within the same time and among the same 32.

#include <memory>
#include <string>

#include "server/access_list.h"

struct ServerState;
struct mg_context;

enum class MetricsRoute { kServe, kNotFound, kMethodNotAllowed };

// What a request gets: the page for GET /metrics, 405 for another method on that path,
// 404 for any other path.
MetricsRoute RouteMetricsRequest(const char* method, const char* path);

// The access list in the HTTP server's terms ("-0.0.0.0/0,+a.b.c.d/n,..."; empty
// without a list). A list with nothing readable refuses everyone.
std::string HttpAccessControl(const AccessList& access);

class MetricsListener {
public:
    MetricsListener() = default;
    MetricsListener(const MetricsListener&) = delete;
    MetricsListener& operator=(const MetricsListener&) = delete;
    ~MetricsListener();

    // Listens on the metrics settings in force (server.settings) with every thread of the HTTP
    // server started; false when it cannot, with the HTTP server's reason in failure (when given).
    bool Start(ServerState& server, std::string* failure = nullptr);
    // Stops listening and waits for the scrapes being served.
    void Stop();

    // What the HTTP server's callbacks are handed.
    struct Served {
        ServerState* server = nullptr;
        std::string tlsProblem;  // why the certificate or key could not be loaded
    };

private:
    mg_context* context_ = nullptr;
    Served served_;
};

// Stops the endpoint that runs, if any, and starts it on the settings in force when they
// configure a metrics port; it then runs as server.metrics. A reload whose metrics
// settings or access list changed calls it again. True when it started or none is configured; false
// when it could not start (a port it cannot listen on, a thread of the HTTP server that cannot be
// started), which has then been said on standard error and in the log file (WriteError) and traced,
// and is in *said when given.
bool StartMetricsEndpoint(ServerState& server, std::string* said = nullptr);
