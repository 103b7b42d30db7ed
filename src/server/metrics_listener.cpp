#include "server/metrics_listener.h"

#include <civetweb.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "diagnostics/diagnostics.h"
#include "platform/socket.h"
#include "server/metrics_text.h"
#include "server/server_state.h"

namespace {

constexpr const char kMetricsPath[] = "/metrics";
constexpr const char kHeaderLimit[] = "8192";  // bytes of request line and headers

void Respond(mg_connection* connection, int status, const char* reason, const char* type,
             const std::string& body, const char* extraHeader) {
    std::string head = "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\n";
    head += std::string("Content-Type: ") + type + "\r\n";
    head += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    if (extraHeader != nullptr) head += std::string(extraHeader) + "\r\n";
    head += "Connection: close\r\n\r\n";
    mg_write(connection, head.data(), head.size());
    mg_write(connection, body.data(), body.size());
}

void ServeMetrics(mg_connection* connection, ServerState& server) {
    auto snapshot = std::make_unique<MetricsSnapshot>();
    TakeMetricsSnapshot(server, *snapshot);
    MetricsFormat format = ChooseMetricsFormat(mg_get_header(connection, "Accept"));
    Respond(connection, 200, "OK", MetricsContentType(format), RenderMetrics(*snapshot, format), nullptr);
}

// Every request that the HTTP server could read comes here; nothing is left to it.
int BeginRequest(mg_connection* connection) {
    const mg_request_info* request = mg_get_request_info(connection);
    auto* server = static_cast<ServerState*>(request->user_data);
    const char* path = request->local_uri != nullptr ? request->local_uri : "";
    switch (RouteMetricsRequest(request->request_method, path)) {
        case MetricsRoute::kServe:
            ServeMetrics(connection, *server);
            return 200;
        case MetricsRoute::kMethodNotAllowed:
            Respond(connection, 405, "Method Not Allowed", "text/plain", "Method Not Allowed\n", "Allow: GET");
            return 405;
        case MetricsRoute::kNotFound:
            break;
    }
    Respond(connection, 404, "Not Found", "text/plain", "Not Found\n", nullptr);
    return 404;
}

// A header section that never became complete (too long, stalled, not text) is closed
// without a reply; other errors get the server's own reply.
int HttpError(mg_connection*, int status, const char* message) {
    if (status == 400 && message != nullptr && std::strcmp(message, "Malformed message") == 0) return 0;
    return 1;
}

int LogMessage(const mg_connection*, const char* message) {
    DebugMessage("\r\n<metrics: %s>", message);
    return 1;  // nothing else is logged
}

}  // namespace

MetricsRoute RouteMetricsRequest(const char* method, const char* path) {
    if (std::strcmp(path, kMetricsPath) != 0) return MetricsRoute::kNotFound;
    return std::strcmp(method, "GET") == 0 ? MetricsRoute::kServe : MetricsRoute::kMethodNotAllowed;
}

std::string HttpAccessControl(const AccessList& access) {
    if (!access.restricted) return std::string();
    std::string list = "-0.0.0.0/0";
    for (const Ipv4Range& range : access.allowed) {
        int bits = 0;
        for (std::uint32_t mask = range.mask; mask != 0; mask <<= 1) ++bits;
        char network[16];
        FormatIpv4(range.network, network);
        list += ",+" + std::string(network) + "/" + std::to_string(bits);
    }
    return list;
}

MetricsListener::~MetricsListener() { Stop(); }

bool MetricsListener::Start(ServerState& server) {
    const MetricsConfig& config = server.config.metrics;
    char address[16] = "0.0.0.0";
    if (config.address != 0) FormatIpv4(config.address, address);
    const std::string port = std::string(address) + ":" + std::to_string(config.port & 0xFFFF);
    const std::string timeout = std::to_string(config.requestTimeout.count());
    const std::string workers = std::to_string(config.workers);
    const std::string access = HttpAccessControl(server.config.access);
    std::vector<const char*> options = {
        "listening_ports", port.c_str(),       "num_threads", workers.c_str(),
        "request_timeout_ms", timeout.c_str(), "max_request_size", kHeaderLimit,
        "enable_keep_alive", "no",
    };
    if (!access.empty()) {
        options.push_back("access_control_list");
        options.push_back(access.c_str());
    }
    options.push_back(nullptr);

    mg_callbacks callbacks{};
    callbacks.begin_request = BeginRequest;
    callbacks.http_error = HttpError;
    callbacks.log_message = LogMessage;
    mg_init_library(0);
    context_ = mg_start(&callbacks, &server, options.data());
    if (context_ == nullptr) {
        mg_exit_library();
        return false;
    }
    DebugMessage("\r\n<metrics endpoint listening on %s>", port.c_str());
    return true;
}

void MetricsListener::Stop() {
    if (context_ == nullptr) return;
    mg_stop(context_);
    context_ = nullptr;
    mg_exit_library();
}

bool StartMetricsEndpoint(ServerState& server) {
    const MetricsConfig& config = server.config.metrics;
    if (config.port == 0) return true;
    // Serves for the life of the process, like the server's other threads.
    auto* listener = new MetricsListener();
    if (listener->Start(server)) return true;
    delete listener;
    char address[16] = "0.0.0.0";
    if (config.address != 0) FormatIpv4(config.address, address);
    DebugMessage("\r\n<metrics endpoint cannot listen on %s:%d>", address, config.port);
    WriteLog("Metrics endpoint cannot listen on %s:%d", address, config.port);
    std::fprintf(stderr, "TESKModSvc: metrics endpoint cannot listen on %s:%d\n", address, config.port);
    return false;
}
