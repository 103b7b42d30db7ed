#pragma once

// The metrics endpoint's settings: off unless a port is given.

#include <chrono>
#include <cstdint>

#include "platform/tls_stream.h"

struct MetricsConfig {
    std::uint16_t port = 0;     // METRICS/Port; 0: no endpoint
    std::uint32_t address = 0;  // METRICS/Address (host byte order); 0: every local address
    // A scraper whose request is not complete this long after it connected is closed
    // (it waits without a worker meanwhile), and a reply has this long to be taken.
    std::chrono::milliseconds requestTimeout{10000};
    int workers = 4;  // scrapes served at the same time; more wait for a worker
    // HTTPS: METRICS/Certificate, Key and ClientCA (tls.certificate, key and peerCa),
    // paths resolved against the executable's folder. No certificate: plain HTTP. With
    // one, only HTTPS (TLS 1.2 at least); with a ClientCA as well, every scraper must
    // show a certificate that verifies against it. crl and ciphers are not used here.
    TlsFiles tls;
};
