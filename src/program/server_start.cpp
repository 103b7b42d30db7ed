#include "program/server_start.h"

#include <string>

#include "diagnostics/diagnostics.h"
#include "diagnostics/operator_event.h"
#include "measure/winring0.h"
#include "program/server_settings.h"
#include "server/server.h"
#include "program/settings_file.h"

int StartModServer(PauseGate& acceptGate, std::string* failure, void (*report)(const char* text)) {
    LoadWinRing0Dll();  // without the driver library only the temperature is missing

    std::string settingsPath = SettingsFilePath();
    DebugMessage("\r\n In StartModServer : ini = %s", settingsPath.c_str());
    ServerConfig config;
    config.settingsPath = settingsPath;
    config.reportMissingPart = report;
    ReadServerSettings(settingsPath.c_str(), config);
    DebugMessage("\r\n<Host Count = %d, listen_port = %d>", config.dataCenters.count, config.listenPort);
    OperatorEvent(EventKind::kSettingsRead,
                  "settings %s: TCP port %d, %d data-center host(s), access list %s, read-only %s",
                  settingsPath.c_str(), config.listenPort, config.dataCenters.count,
                  config.access.restricted ? "in force" : "empty (everyone)",
                  config.requests.readOnly ? "on" : "off");
    return RunModServer(config, acceptGate, failure);
}
