#pragma once

// The TLS library the programs are linked with: OpenSSL 3.0 on both targets (Debian's
// natively, the same release built static for Windows XP SP3; cmake/openssl.cmake).

#include <string>

// The library's name and version as it reports them ("OpenSSL 3.0.<n> <date>").
std::string TlsLibraryVersion();

// Whether the library makes and frees a TLS server context: its TLS code and the
// algorithms that code fetches are all linked in (nothing is loaded at run time).
bool TlsServerContextUsable();
