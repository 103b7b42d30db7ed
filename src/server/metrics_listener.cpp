#include "server/metrics_listener.h"

#include <civetweb.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "diagnostics/diagnostics.h"
#include "platform/socket.h"
#include "server/metrics_text.h"
#include "server/metrics_tls.h"
#include "server/server_state.h"

namespace {

constexpr const char kMetricsPath[] = "/metrics";
constexpr const char kHeaderLimit[] = "8192";  // bytes of request line and headers

// Every reply is written from our own texts (never from the request's bytes) in one
// write, which the request time bounds as a whole (cmake/civetweb-patches/).
void Respond(mg_connection* connection, int status, const char* reason, const char* type,
             const std::string& body, const char* extraHeader) {
    std::string reply = "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\n";
    reply += std::string("Content-Type: ") + type + "\r\n";
    reply += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    if (extraHeader != nullptr) reply += std::string(extraHeader) + "\r\n";
    reply += "Connection: close\r\n\r\n";
    reply += body;
    mg_write(connection, reply.data(), reply.size());
}

// A body is never read: the endpoint has no use for one, and reading it is how a client
// that sends it a byte at a time would hold a worker.
bool CarriesBody(const mg_connection* connection, const mg_request_info& request) {
    return request.content_length > 0 || mg_get_header(connection, "Transfer-Encoding") != nullptr;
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
    auto* server = static_cast<MetricsListener::Served*>(request->user_data)->server;
    const char* path = request->local_uri != nullptr ? request->local_uri : "";
    if (CarriesBody(connection, *request)) {
        // The connection is closed with the body unread.
        Respond(connection, 413, "Content Too Large", "text/plain", "Content Too Large\n", nullptr);
        return 413;
    }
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
// without a reply. Other errors get a reply of ours, made from the status code alone: the
// HTTP server's own would carry the request's version text, whatever bytes it holds, in
// its status line.
int HttpError(mg_connection* connection, int status, const char* message) {
    if (status == 400 && message != nullptr && std::strcmp(message, "Malformed message") == 0) return 0;
    const std::string reason = mg_get_response_code_text(nullptr, status);
    Respond(connection, status, reason.c_str(), "text/plain", reason + "\n", nullptr);
    return 0;
}

int LogMessage(const mg_connection*, const char* message) {
    DebugMessage("\r\n<metrics: %s>", message);
    return 1;  // nothing else is logged
}

// The HTTP server made its TLS context: our certificate and key go in (0: it sets the
// rest from the options), or the start fails (-1) with the reason kept for the caller.
int InitTls(void* sslContext, void* userData) {
    auto* served = static_cast<MetricsListener::Served*>(userData);
    return LoadMetricsTls(sslContext, served->server->config.metrics.tls, &served->tlsProblem) ? 0 : -1;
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

bool MetricsListener::Start(ServerState& server, std::string* failure) {
    const std::shared_ptr<const ServerConfig> settings = server.settings.Current();
    const MetricsConfig& config = settings->metrics;
    const bool tls = MetricsOverTls(config.tls);
    if (std::string problem = MetricsTlsProblem(config.tls); !problem.empty()) {
        if (failure != nullptr) *failure = problem;
        return false;
    }
    char address[16] = "0.0.0.0";
    if (config.address != 0) FormatIpv4(config.address, address);
    // "s": the port speaks HTTPS only.
    const std::string port = std::string(address) + ":" + std::to_string(config.port) + (tls ? "s" : "");
    const std::string timeout = std::to_string(config.requestTimeout.count());
    const std::string workers = std::to_string(config.workers);
    const std::string access = HttpAccessControl(settings->access);
    std::vector<const char*> options = {
        "listening_ports", port.c_str(),       "num_threads", workers.c_str(),
        "request_timeout_ms", timeout.c_str(), "max_request_size", kHeaderLimit,
        "enable_keep_alive", "no",
    };
    if (!access.empty()) {
        options.push_back("access_control_list");
        options.push_back(access.c_str());
    }
    if (tls) {
        const std::vector<const char*> tlsOptions = MetricsTlsOptions(config.tls);
        options.insert(options.end(), tlsOptions.begin(), tlsOptions.end());
    }
    options.push_back(nullptr);

    mg_callbacks callbacks{};
    callbacks.begin_request = BeginRequest;
    callbacks.http_error = HttpError;
    callbacks.log_message = LogMessage;
    if (tls) callbacks.init_ssl = InitTls;
    served_ = Served{&server, std::string()};
    mg_init_library(0);  // OpenSSL is made ready by the TLS context's set-up
    mg_init_data init{&callbacks, &served_, options.data()};
    char reason[160] = "";
    mg_error_data error{nullptr, reason, sizeof(reason)};
    context_ = mg_start2(&init, &error);
    if (context_ == nullptr) {
        mg_exit_library();
        if (failure != nullptr) {
            *failure = !served_.tlsProblem.empty() ? served_.tlsProblem
                       : reason[0] != '\0'       ? reason
                                                 : "the HTTP server did not start";
        }
        return false;
    }
    DebugMessage("\r\n<metrics endpoint listening on %s%s>", port.c_str(),
                 !tls ? "" : config.tls.peerCa.empty() ? " (HTTPS)" : " (HTTPS, client certificates required)");
    return true;
}

void MetricsListener::Stop() {
    if (context_ == nullptr) return;
    mg_stop(context_);
    context_ = nullptr;
    mg_exit_library();
}

bool StartMetricsEndpoint(ServerState& server, std::string* said) {
    server.metrics.reset();  // the one running, if any, stops first: it holds the port
    const std::shared_ptr<const ServerConfig> settings = server.settings.Current();
    const MetricsConfig& config = settings->metrics;
    if (config.port == 0) return true;
    auto listener = std::make_unique<MetricsListener>();
    std::string failure;
    if (listener->Start(server, &failure)) {
        server.metrics = std::move(listener);
        return true;
    }
    char address[16] = "0.0.0.0";
    if (config.address != 0) FormatIpv4(config.address, address);
    std::string text = "cannot start the metrics endpoint on " + std::string(address) + ":" +
                       std::to_string(config.port) + ": " + failure;
    DebugMessage("\r\n<%s>", text.c_str());
    WriteError("%s", text.c_str());
    if (said != nullptr) *said = text;
    return false;
}
