#include "server/settings_reload.h"

#include <cstring>
#include <functional>
#include <memory>

#include "diagnostics/diagnostics.h"
#include "platform/detached_thread.h"
#include "platform/reload_request.h"
#include "platform/service_manager.h"
#include "server/data_center.h"
#include "server/metrics_listener.h"
#include "server/server_state.h"
#include "server/session.h"

namespace {

bool SameAccess(const AccessList& a, const AccessList& b) {
    if (a.restricted != b.restricted || a.allowed.size() != b.allowed.size()) return false;
    for (std::size_t i = 0; i < a.allowed.size(); ++i) {
        if (a.allowed[i].network != b.allowed[i].network || a.allowed[i].mask != b.allowed[i].mask)
            return false;
    }
    return true;
}

bool SameHosts(const DataCenterTableData& a, const DataCenterTableData& b) {
    if (a.count != b.count) return false;
    for (int h = 0; h < a.count && h < kMaxDataCenterHosts; ++h) {
        const DataCenterHost& x = a.hosts[h];
        const DataCenterHost& y = b.hosts[h];
        if (std::strcmp(x.address, y.address) != 0 || x.port != y.port ||
            x.sendPeriod != y.sendPeriod) {
            return false;
        }
    }
    return true;
}

bool SameRoles(const RolePolicy& a, const RolePolicy& b) {
    if (a.listed != b.listed || a.noRole != b.noRole || a.roles.size() != b.roles.size()) return false;
    for (std::size_t i = 0; i < a.roles.size(); ++i) {
        if (a.roles[i].role != b.roles[i].role || a.roles[i].rights != b.roles[i].rights) return false;
    }
    return true;
}

bool SameMetrics(const MetricsConfig& a, const MetricsConfig& b) {
    return a.port == b.port && a.address == b.address && a.requestTimeout == b.requestTimeout &&
           a.workers == b.workers;
}

// Says a reload's outcome where an operator looks: the trace and the log file always; a
// warning (kept settings, a key that needs a restart) also on standard error and through
// the report callback (the Windows service's event log).
void Say(const ServerConfig& config, const std::string& text, bool warning) {
    DebugMessage("\r\n<%s>", text.c_str());
    if (!warning) {
        WriteLog("%s", text.c_str());
        return;
    }
    WriteError("%s", text.c_str());
    if (config.reportMissingPart != nullptr) config.reportMissingPart(text.c_str());
}

// What follows from new settings in force: sessions no longer allowed end, and the
// metrics endpoint, whose port and access list are its own copies, starts again.
void FollowNewSettings(ServerState& server, const ServerConfig& before, const ServerConfig& now) {
    const int closed = CloseSessionsNotAllowed(server, now.access);
    if (closed > 0) {
        Say(now,
            std::to_string(closed) +
                " session(s) closed: their address is no longer on the access list",
            false);
    }
    if (!SameMetrics(before.metrics, now.metrics) || !SameAccess(before.access, now.access)) {
        std::string said;  // already said as at start-up
        if (!StartMetricsEndpoint(server, &said) && now.reportMissingPart != nullptr) {
            now.reportMissingPart(said.c_str());
        }
    }
    if (now.dataCenters.count > 0 && !server.dataCenterThread.load() &&
        !StartDataCenterThread(server)) {
        Say(now, "the data-center connections cannot start (no thread could be started)", true);
    }
    // TLS listener: its certificate files are looked at again before each handshake, so a
    // reload has nothing to do for them here.
}

int ReloadThread(ServerState& server) {
    for (;;) {
        AwaitReloadRequest();
        ReloadSettings(server);
    }
}

}  // namespace

SettingsChange CompareSettings(const ServerConfig& running, const ServerConfig& read) {
    SettingsChange change;
    auto differs = [&](bool same, const char* key) {
        if (!same) change.applied.push_back(key);
    };
    differs(SameAccess(running.access, read.access), "Allow");
    differs(running.maxSessionsPerAddress == read.maxSessionsPerAddress, "MaxSessionsPerAddress");
    differs(running.requests.readOnly == read.requests.readOnly, "ReadOnly");
    differs(running.requests.deviceIdentification == read.requests.deviceIdentification,
            "DeviceIdentification");
    differs(running.description == read.description, "DESC");
    differs(running.location == read.location, "Location");
    differs(SameHosts(running.dataCenters, read.dataCenters), "DataCenter");
    differs(SameMetrics(running.metrics, read.metrics), "METRICS");
    auto restart = [&](const char* key, int before, int after) {
        if (before == after) return;
        change.needRestart.push_back(std::string(key) + " " + std::to_string(before) + " -> " +
                                     std::to_string(after));
    };
    restart("SYSTEM/Port", running.listenPort, read.listenPort);
    // The TLS listener is opened at start-up on its port and watches the files it was
    // started with (their contents it looks at again before handshakes by itself).
    restart("TLS/Port", running.tls.port, read.tls.port);
    restart("TLS/PlainTCP", running.tls.plainTcp, read.tls.plainTcp);
    const TlsFiles& a = running.tls.files;
    const TlsFiles& b = read.tls.files;
    if (a.certificate != b.certificate || a.key != b.key || a.peerCa != b.peerCa ||
        a.crl != b.crl || a.ciphers != b.ciphers) {
        change.needRestart.push_back("TLS file paths or ciphers");
    }
    // The roles' refusal counters are laid out for the roles the server started with.
    if (!SameRoles(running.tls.roles, read.tls.roles)) change.needRestart.push_back("ROLES");
    return change;
}

ServerConfig SettingsToApply(const ServerConfig& running, const ServerConfig& read) {
    ServerConfig next = running;
    next.access = read.access;
    next.maxSessionsPerAddress = read.maxSessionsPerAddress;
    next.requests = read.requests;
    next.description = read.description;
    next.location = read.location;
    next.dataCenters = read.dataCenters;
    next.metrics = read.metrics;
    // TLS listener and its roles: next.tls stays running's (CompareSettings names them as
    // needing a restart).
    return next;
}

std::string RefusalOf(const ServerConfig& read) {
    if (read.access.restricted && read.access.allowed.empty()) {
        return "ACCESS/Allow lets no address in: it would refuse every master and discovery "
               "request";
    }
    return std::string();
}

std::string ReloadedText(const SettingsChange& change) {
    std::string text = "settings reloaded: ";
    if (change.applied.empty()) return text + "nothing changed";
    for (std::size_t i = 0; i < change.applied.size(); ++i)
        text += (i > 0 ? ", " : "") + change.applied[i];
    return text;
}

bool ReloadSettings(ServerState& server) {
    const std::shared_ptr<const ServerConfig> running = server.settings.Current();
    NotifyReloading();
    ServerConfig read;
    std::string why;
    bool applied = false;
    if (running->rereadSettings == nullptr) {
        why = "this server takes no reload";
    } else if (running->rereadSettings(*running, &read, &why)) {
        why = RefusalOf(read);
        applied = why.empty();
    }
    if (!applied) {
        Say(*running, "settings not reloaded, the running ones are kept: " + why, true);
    } else {
        const SettingsChange change = CompareSettings(*running, read);
        auto next = std::make_shared<const ServerConfig>(SettingsToApply(*running, read));
        server.settings.Replace(next);
        Say(*next, ReloadedText(change), false);
        for (const std::string& key : change.needRestart) {
            Say(*next, key + " needs a restart: the server goes on with the value it started with",
                true);
        }
        FollowNewSettings(server, *running, *next);
    }
    NotifyReady();
    return applied;
}

bool StartReloadListener(ServerState& server) {
    if (server.config.rereadSettings == nullptr) return false;
    return StartDetachedThread(nullptr, ReloadThread, std::ref(server));
}
