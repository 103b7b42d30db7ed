// The service exactly as built, but with the pause after each reply set to zero: the
// benchmark runs it beside the real one to tell how much of the gap to the reference
// server that pause explains. Serves in the foreground (like -S) from the settings file
// beside it. Never shipped.
#include <chrono>
#include <string>

#include "diagnostics/diagnostics.h"
#include "measure/winring0.h"
#include "platform/socket.h"
#include "program/server_settings.h"
#include "program/settings_file.h"
#include "server/server.h"

int main() {
    if (StartSockets() != 0) return 1;
    LoadWinRing0Dll();
    std::string settingsPath = SettingsFilePath();
    ServerConfig config;
    config.settingsPath = settingsPath;
    ReadServerSettings(settingsPath.c_str(), config);
    config.server.replyPause = std::chrono::milliseconds(0);
    static PauseGate open;
    return RunModServer(config, open);
}
