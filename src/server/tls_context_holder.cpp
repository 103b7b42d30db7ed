#include "server/tls_context_holder.h"

#include <mutex>

#include "diagnostics/diagnostics.h"
#include "server/server_config.h"

bool TlsContextHolder::Stamps::Same(const Stamps& other) const {
    for (int f = 0; f < kFiles; ++f) {
        if (!files[f].SameStamp(other.files[f])) return false;
    }
    return true;
}

TlsContextHolder::Stamps TlsContextHolder::Probe() const {
    const std::string* paths[kFiles] = {&config_.files.certificate, &config_.files.key,
                                        &config_.files.peerCa, &config_.files.crl};
    Stamps stamps;
    for (int f = 0; f < kFiles; ++f) {
        if (!paths[f]->empty()) stamps.files[f] = ProbeFile(paths[f]->c_str());
    }
    return stamps;
}

bool TlsContextHolder::Load(std::string* problem) {
    std::lock_guard<RankedMutex> hold(lock_);
    loaded_ = Probe();
    current_ = LoadServerTls(config_.files, problem);
    nextLook_ = Clock::now() + config_.filesCheckEvery;
    return current_ != nullptr;
}

TlsContextHandle TlsContextHolder::Current(Clock::time_point now) {
    std::lock_guard<RankedMutex> hold(lock_);
    if (now < nextLook_) return current_;
    nextLook_ = now + config_.filesCheckEvery;
    Stamps seen = Probe();
    if (seen.Same(loaded_) || (refusedSaid_ && seen.Same(refused_))) return current_;
    std::string problem;
    TlsContextHandle replacement = LoadServerTls(config_.files, &problem);
    if (replacement) {
        current_ = replacement;
        loaded_ = seen;
        refusedSaid_ = false;
        DebugMessage("\r\n<TLS: certificates loaded again: new connections use them>");
        WriteLog("TLS: certificates loaded again from %s", config_.files.certificate.c_str());
        return current_;
    }
    refused_ = seen;
    refusedSaid_ = true;
    DebugMessage(
        "\r\n<TLS: the changed certificate files do not load, the previous ones stay in use: %s>",
        problem.c_str());
    WriteError("TLS: the changed certificate files do not load, the previous ones stay in use: %s",
               problem.c_str());
    return current_;
}
