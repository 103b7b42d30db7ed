#include "program/tls_settings.h"

#include "diagnostics/diagnostics.h"
#include "platform/process_info.h"
#include "platform/profile.h"
#include "program/settings_file.h"

namespace {

constexpr int kShortestHandshake = 1;  // seconds
constexpr int kLongestHandshake = 60;
constexpr std::size_t kValueLimit = 1024;

bool IsAbsolute(const std::string& path) {
    return !path.empty() &&
           (path[0] == '/' || path[0] == '\\' || (path.size() > 1 && path[1] == ':'));
}

void ReadPlainTcp(const TlsSettingsText& text, TlsSettingsReading& reading) {
    if (text.plainTcp == nullptr) return;  // missing: on
    SwitchWord word = ReadSwitchWord(text.plainTcp);
    if (word == SwitchWord::kUnreadable) {
        // Off is the narrower choice: masters then need a certificate.
        reading.problems.push_back(std::string("TLS/PlainTCP \"") + text.plainTcp +
                                   "\" is not 1, yes, true, on, 0, no, false or off: taken as off");
    }
    reading.config.plainTcp = word == SwitchWord::kOn;
    if (!reading.config.plainTcp && reading.config.port == 0) {
        reading.problems.push_back(
            "TLS/PlainTCP is off but no TLS port is set: the plain port serves Modbus");
        reading.config.plainTcp = true;
    }
}

void ReadHandshakeTimeout(const TlsSettingsText& text, TlsSettingsReading& reading) {
    if (text.handshakeTimeout.empty()) return;
    const HeldNumber seconds = HoldWithin(DecimalValue(text.handshakeTimeout.c_str()),
                                          kShortestHandshake, kLongestHandshake);
    if (seconds.Held()) {
        reading.problems.push_back("TLS/HandshakeTimeout " + text.handshakeTimeout +
                                   " is outside " + std::to_string(kShortestHandshake) + ".." +
                                   std::to_string(kLongestHandshake) + ": " +
                                   std::to_string(seconds.kept) + " is used");
    }
    reading.config.handshakeTimeout = std::chrono::seconds(seconds.kept);
}

}  // namespace

std::string SettingsRelativePath(const std::string& path, const std::string& folder) {
    return path.empty() || IsAbsolute(path) ? path : folder + path;
}

TlsSettingsReading ReadTlsValues(const TlsSettingsText& text, const std::string& folder) {
    TlsSettingsReading reading;
    PortReading port = ReadPortValue(text.port.c_str());
    if (port.problem == PortProblem::kNone) {
        reading.config.port = port.port;
    } else if (port.problem != PortProblem::kEmpty && port.problem != PortProblem::kZero) {
        reading.problems.push_back("TLS/Port \"" + text.port + "\" " +
                                   PortProblemText(port.problem) + ": the TLS listener is off");
    }
    TlsFiles& files = reading.config.files;
    files.certificate = SettingsRelativePath(text.certificate, folder);
    files.key = SettingsRelativePath(text.key, folder);
    files.peerCa = SettingsRelativePath(text.clientCa, folder);
    files.crl = SettingsRelativePath(text.crl, folder);
    files.ciphers = text.ciphers;
    ReadPlainTcp(text, reading);
    ReadHandshakeTimeout(text, reading);
    return reading;
}

void ReadTlsSettings(const char* settingsPath, TlsConfig& config) {
    auto value = [&](const char* key) {
        return ReadWholeProfileValue("TLS", key, "", kValueLimit, settingsPath)
            .value_or(std::string());
    };
    TlsSettingsText text;
    text.port = value("Port");
    text.certificate = value("Certificate");
    text.key = value("Key");
    text.clientCa = value("ClientCA");
    text.crl = value("CRL");
    text.ciphers = value("Ciphers");
    text.handshakeTimeout = value("HandshakeTimeout");
    // A missing key and an empty one differ only for PlainTCP: missing is on.
    std::optional<std::string> plain =
        ReadWholeProfileValue("TLS", "PlainTCP", "\x01", kValueLimit, settingsPath);
    std::string plainText = plain.value_or("?");
    if (plainText != "\x01") text.plainTcp = plainText.c_str();
    TlsSettingsReading reading = ReadTlsValues(text, ExecutableFolder());
    for (const std::string& problem : reading.problems) {
        DebugMessage("\r\n %s", problem.c_str());
        WriteError("%s", problem.c_str());
    }
    if (reading.config.port != 0) {
        DebugMessage("\r\n TLS/Port: masters with certificates served on port %d%s",
                     reading.config.port,
                     reading.config.plainTcp ? "" : " only (the plain port serves no Modbus)");
    }
    RolePolicy roles = config.roles;
    config = reading.config;
    config.roles = roles;
}
