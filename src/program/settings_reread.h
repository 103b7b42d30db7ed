#pragma once

// Reading the settings file again for a reload, with the reading start-up uses
// (ReadServerSettings).

#include <string>

#include "server/server_config.h"

// Reads SYSTEM/DESC and SYSTEM/Location, as identify requests publish them, into config.
void ReadPublishedTexts(const char* settingsPath, ServerConfig& config);

// The server's rereadSettings: running's settings file read into *read, which starts from
// the defaults with running's path, timings and callbacks. False, with why in *why, and
// nothing said yet, when the file is missing or cannot be read (a file being replaced
// must not turn every setting to its default), or when its access list would let nobody
// in; such a file is judged before it is read, so that reading it does not say that
// everyone is refused.
bool RereadServerSettings(const ServerConfig& running, ServerConfig* read, std::string* why);
