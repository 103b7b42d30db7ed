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
};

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
    return text;
}
