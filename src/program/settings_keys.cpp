#include "program/settings_keys.h"

namespace {

struct SettingsKey {
    const char* section;  // nullptr: the key belongs to the section above
    const char* key;      // with its default
    const char* meaning;
};

// In the order the sections are read; the values shown are the defaults.
const SettingsKey kSettingsKeys[] = {
    {"SYSTEM", "DESC=", "description published in the identification registers (first 31 characters)"},
    {nullptr, "Location=", "location published in the identification registers (first 31 characters)"},
    {nullptr, "Port=5111", "TCP port of the Modbus server, also the UDP discovery port"},
    {nullptr, "DeviceIdentification=0",
     "1, yes, true or on: answer Read Device Identification (function 43)"},
    {nullptr, "ExtendedFigures=0",
     "1, yes, true or on: publish uptime, volume space and reading ages in the input registers "
     "(function 4) and on the metrics page"},
    {"DataCenter", "IP=", "up to three data-center IPv4 addresses, separated by ; (anything else is left out)"},
    {nullptr, "PORT=504", "their TCP ports, separated by ; (the last one serves the hosts after it)"},
    {nullptr, "Send_Freq=300",
     "passes of the data-center loop (0.9 s each) before a host is tried again, separated by ;"},
    {"ACCESS", "Allow=",
     "IPv4 addresses and ranges (a.b.c.d/n) that may connect and send discovery requests, "
     "separated by ; (empty: everyone)"},
    {nullptr, "MaxSessionsPerAddress=0",
     "the most sessions one address holds at once (1 to 32): one more from it closes its own "
     "oldest (0: no limit)"},
    {nullptr, "ReadOnly=0",
     "1, yes, true or on: refuse writes (function codes 5, 6, 15, 16); a value that cannot be read is on"},
    {"METRICS", "Port=", "TCP port of the metrics endpoint (GET /metrics; empty or 0: nothing listens)"},
    {nullptr, "Address=", "listen on this one IPv4 address (empty: every address)"},
    {nullptr, "Certificate=",
     "the endpoint's certificate and its chain, PEM, relative to the executable's folder "
     "(set: HTTPS only, TLS 1.2 at least)"},
    {nullptr, "Key=", "its private key, PEM, without a passphrase (refused on Linux when every user may read it)"},
    {nullptr, "ClientCA=",
     "the CA certificates, PEM, that sign scrapers' certificates (set: every scraper must show one that verifies)"},
    {"TLS", "Port=",
     "TCP port of the Modbus listener over TLS, masters with certificates only (802 by convention; "
     "empty or 0: none). Paths below are relative to the executable's folder unless absolute"},
    {nullptr, "Certificate=", "the service's certificate and its chain, PEM, leaf first"},
    {nullptr, "Key=", "its private key, PEM, without a pass phrase (Linux: refused when every user may read it)"},
    {nullptr, "ClientCA=", "the CA certificates that sign masters' certificates, PEM"},
    {nullptr, "CRL=", "optional revocation list of that CA, PEM"},
    {nullptr, "PlainTCP=1",
     "0, no, false or off: the plain TCP port serves no Modbus (discovery stays); a value that "
     "cannot be read is off"},
    {nullptr, "Ciphers=",
     "TLS 1.2 cipher list in OpenSSL's words (empty: ECDHE with AES-GCM or ChaCha20-Poly1305 only)"},
    {nullptr, "HandshakeTimeout=10", "seconds a master's TLS handshake may take (1 to 60)"},
};

// The roles of masters verified over TLS. Shown commented out: a [ROLES] section, even an
// empty one, limits every such master to the rights it grants.
constexpr const char kRolesListing[] =
    "\n; [ROLES]: what a master verified over TLS may ask for, by the role its certificate carries\n"
    "; (extension 1.3.6.1.4.1.50316.802.1). Without the section every verified master has every\n"
    "; right; with it, a listed role has its rights and any other master (no role, or one not\n"
    "; listed) those of NoRole. Each key but NoRole is a role, compared case and all; its value\n"
    "; is read (function codes 1-4), write (5, 6, 15, 16) and identify (127, 43/14), separated\n"
    "; by commas, or none. A value that cannot be read gives none. ReadOnly and Allow still apply.\n"
    ";[ROLES]\n"
    ";Operator=read,write,identify\n"
    ";Viewer=read,identify\n"
    ";NoRole=none\n";

}  // namespace

std::string SettingsKeysListing() {
    std::string text;
    for (const SettingsKey& key : kSettingsKeys) {
        if (key.section != nullptr) {
            if (!text.empty()) text += "\n";
            text += std::string("[") + key.section + "]\n";
        }
        text += std::string("; ") + key.meaning + "\n" + key.key + "\n";
    }
    return text + kRolesListing;
}
