#pragma once

// Reading the [TLS] section: the TLS listener's port, the PEM files (relative paths are
// taken from the executable's folder, as TESKMod.ini is), whether the plain port still
// serves Modbus, the TLS 1.2 cipher list and the handshake's deadline.

#include <string>
#include <vector>

#include "server/server_config.h"

// The section's values as written ("" where a key is missing; plainTcp nullptr: missing).
struct TlsSettingsText {
    std::string port, certificate, key, clientCa, crl, ciphers, handshakeTimeout;
    const char* plainTcp = nullptr;
};

// What they mean; the roles are left as they are. problems says each value that could
// not be taken as written, one line apiece (for the trace, standard error and the log).
struct TlsSettingsReading {
    TlsConfig config;
    std::vector<std::string> problems;
};
TlsSettingsReading ReadTlsValues(const TlsSettingsText& text, const std::string& folder);

// path from the settings file: a relative one is taken from folder (with its separator).
std::string SettingsRelativePath(const std::string& path, const std::string& folder);

// Reads [TLS] of settingsPath into config (its roles untouched), saying every problem.
void ReadTlsSettings(const char* settingsPath, TlsConfig& config);
