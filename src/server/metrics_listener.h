#pragma once

// The opt-in metrics endpoint: an HTTP listener (the embedded civetweb server) that
// answers GET /metrics with the page of metrics_text.h. Scrapers the access list does
// not hold are closed right after accept; a request whose header section is not
// complete within the request time-out, or outgrows 8 KiB, is closed without a reply.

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

    // Listens on server.config.metrics; false when it cannot (the reason is traced).
    bool Start(ServerState& server);
    // Stops listening and waits for the scrapes being served.
    void Stop();

private:
    mg_context* context_ = nullptr;
};

// Starts the endpoint for the life of the process when a metrics port is configured.
// A listener that cannot start is reported on standard error, in the log file and in
// the trace; the Modbus service runs on without it. False then; true when it listens or
// no port is configured.
bool StartMetricsEndpoint(ServerState& server);
