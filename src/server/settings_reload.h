#pragma once

// Settings read again while the server runs (SIGHUP on Linux, the service's
// parameter-change control on Windows). The configuration read again is compared with
// the one in force, judged whole, and put in force in one step; then what follows from
// it is done: sessions the access list no longer allows are closed, the metrics endpoint
// is restarted when its settings or the access list changed, and the data-center thread
// follows the new hosts before its next pass.

#include <string>
#include <vector>

#include "server/server_config.h"

struct ServerState;

// What differs between the settings in force and those read again.
struct SettingsChange {
    // Keys put in force, named as the settings file names them ("Allow", "ReadOnly").
    std::vector<std::string> applied;
    // Keys that change only with a restart, with both values ("SYSTEM/Port 5111 -> 5112").
    std::vector<std::string> needRestart;
};

SettingsChange CompareSettings(const ServerConfig& running, const ServerConfig& read);

// What a reload puts in force: read, except what needs a restart, which stays as running
// has it (the listen port, and what only start-up reads: timings, callbacks).
ServerConfig SettingsToApply(const ServerConfig& running, const ServerConfig& read);

// Why read cannot be put in force, or "" when it can: an access list that lets nobody in
// (one too long to keep whole is read as such a list) would cut off every master.
std::string RefusalOf(const ServerConfig& read);

// "settings reloaded: Allow, ReadOnly" ("settings reloaded: nothing changed").
std::string ReloadedText(const SettingsChange& change);

// Reads the settings again (config.rereadSettings) and applies them as above; says what
// changed, or why nothing was (trace, log file, standard error, the report callback).
// True when the new settings were put in force.
bool ReloadSettings(ServerState& server);

// Starts the thread that waits for reload requests (platform/reload_request.h) and
// reloads on each; false when no thread could be started, or the server takes none.
bool StartReloadListener(ServerState& server);
