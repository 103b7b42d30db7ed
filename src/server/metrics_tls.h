#pragma once

// The metrics endpoint over HTTPS: the files it is given are judged before the HTTP
// server starts, and loaded into the TLS context the HTTP server makes (OpenSSL, which
// the HTTP server is built with). Only HTTPS is spoken then, TLS 1.2 at least, with
// forward secrecy and AEAD; with a ClientCA, every scraper must show a certificate that
// verifies against it.

#include <string>
#include <vector>

#include "platform/tls_stream.h"

// Whether files ask for HTTPS (a certificate is given).
inline bool MetricsOverTls(const TlsFiles& files) { return !files.certificate.empty(); }

// What keeps the files from being used, in words for an operator and never a secret
// (empty: nothing): a key or ClientCA without a certificate, a certificate without a
// key, a file missing, unreadable or a folder, a key file every user may read (Linux).
std::string MetricsTlsProblem(const TlsFiles& files);

// The HTTP server's options (name, value, ...) for HTTPS with files; the texts stay
// files' own, so files must outlive the start.
std::vector<const char*> MetricsTlsOptions(const TlsFiles& files);

// Loads files' certificate chain and key into the HTTP server's TLS context
// (an SSL_CTX), and names the ClientCA's certificates in the request for a client
// certificate; the HTTP server then sets the rest from MetricsTlsOptions. False, with
// *problem saying which file and OpenSSL's reason, when one cannot be used: not PEM, a
// key with a passphrase (none is asked for), a key that does not match the certificate.
bool LoadMetricsTls(void* sslContext, const TlsFiles& files, std::string* problem);
