#pragma once

// The TLS listener's current certificates, keys and rules (a TlsContextHandle), and the
// files they were loaded from, looked at again (size and modification time) before a
// new handshake, at most once per TlsConfig::filesCheckEvery. A changed set that loads
// is used for the connections after it; one that does not leaves the current set in use
// and is said once (trace and log) until the files change again. Sessions keep the
// context they began with.

#include <chrono>
#include <string>

#include "platform/file_probe.h"
#include "platform/ranked_mutex.h"
#include "platform/tls_stream.h"

struct TlsConfig;

class TlsContextHolder {
public:
    using Clock = std::chrono::steady_clock;
    explicit TlsContextHolder(const TlsConfig& config) : config_(config) {}

    // Loads the files as they are now; false with *problem (for the operator) when they
    // do not load: then no context is held.
    bool Load(std::string* problem);
    // The context for a handshake beginning at now, the files looked at first when it is
    // time; nullptr while none has loaded.
    TlsContextHandle Current(Clock::time_point now);

private:
    static constexpr int kFiles = 4;  // certificate, key, CA certificates, revocation list
    struct Stamps {
        FileProbe files[kFiles];
        bool Same(const Stamps& other) const;
    };
    Stamps Probe() const;

    const TlsConfig& config_;
    RankedMutex lock_{lock_rank::kTlsFiles, "the TLS files' lock"};
    TlsContextHandle current_;
    Stamps loaded_{};   // the files current_ was loaded from
    Stamps refused_{};  // the latest set that did not load (said once)
    bool refusedSaid_ = false;
    Clock::time_point nextLook_{};
};
