#include "program/server_start.h"

#include <string>

#include "diagnostics/diagnostics.h"
#include "diagnostics/operator_event.h"
#include "measure/winring0.h"
#include "program/server_settings.h"
#include "server/server.h"
#include "program/settings_file.h"
#include "program/settings_reread.h"
#include "platform/reload_request.h"

int StartModServer(PauseGate& acceptGate, std::string* failure, void (*report)(const char* text)) {
    LoadWinRing0Dll();  // without the driver library only the temperature is missing

    std::string settingsPath = SettingsFilePath();
    DebugMessage("\r\n In StartModServer : ini = %s", settingsPath.c_str());
    ServerConfig config;
    config.settingsPath = settingsPath;
    config.reportMissingPart = report;
    config.rereadSettings = RereadServerSettings;
    ReadServerSettings(settingsPath.c_str(), config);
    ReadPublishedTexts(settingsPath.c_str(), config);
    // Before any thread runs: from here a SIGHUP asks for a reload instead of ending the
    // process. Without it the server runs on and takes no reload.
    if (int error = ListenForReloadRequests(); error != 0) {
        DebugMessage("\r\n<reload requests cannot be taken (error %d): the settings are read at start-up only>",
                     error);
        config.rereadSettings = nullptr;
    }
    DebugMessage("\r\n<Host Count = %d, listen_port = %d>", config.dataCenters.count, config.listenPort);
    OperatorEvent(EventKind::kSettingsRead,
                  "settings %s: TCP port %d, %d data-center host(s), access list %s, read-only %s",
                  settingsPath.c_str(), config.listenPort, config.dataCenters.count,
                  config.access.restricted ? "in force" : "empty (everyone)",
                  config.requests.readOnly ? "on" : "off");
    return RunModServer(config, acceptGate, failure);
}
