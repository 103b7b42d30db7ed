#pragma once

// The service side of the program entry: running under the service manager, installing
// and removing the service, the stored log path, and the settings dialog.
// Windows: the service control manager, the registry and a dialog
// (program/win32/service_control.cpp, service_parameters.cpp, ui/settings_dialog.cpp).
// Linux: a systemd unit and the settings file (program/linux/service_control.cpp).

#include <string>

#include "server/accept_pause.h"

// Where a running service also says that a part of the server could not start (the
// Windows service: a warning entry in its event log).
using MissingPartReport = void (*)(const char* text);

// What the service runs once started: the server, waiting at the gate that pause and
// continue close and open (StartModServer), saying parts that cannot start through
// report. It returns only when the server cannot start: an error code, with what went
// wrong in *failure.
using ServerRoutine = int (*)(PauseGate& acceptGate, std::string* failure, MissingPartReport report);

// The hidden start without arguments: loads the stored log path and hands the process
// to the service dispatcher, which runs routine. Returns 0.
int RunAsService(ServerRoutine routine);

// Installs (install true, with displayName) and starts the service, or removes it;
// on Windows with the event-log source that names the executable's message table.
// 0 or the system's error code; removing a service that does not exist gives 0.
int InstallOrRemoveService(const char* displayName, bool install);

// Stores the log path as the service's parameters. 0 or an error code.
int StoreLogPath();

// Loads the stored parameters as the log path. 0 or an error code; the log path stays as
// it was on failure.
int LoadLogPath();

// Asks the running service to read its settings again (Windows: the parameter-change
// control). 0, or the system's error code (ERROR_SERVICE_NOT_ACTIVE: it does not run;
// Linux: 120, "systemctl reload" does it there).
int AskServiceToReload();

// -s: shows the settings dialog when a window titled "TESKMod Service" exists.
void ShowSettingsDialogForOwner();
