#pragma once

// The service side of the program entry: running under the service manager, installing
// and removing the service, storing the log path, and the settings dialog.
// These come with the service control and the settings dialog; until then each reports
// that it is not available.

constexpr int kNotAvailable = 120;  // the system's "call not implemented" code

// The hidden start without arguments: hands the process to the service dispatcher.
int RunAsService();

// Installs (install true, with displayName) or removes the service. 0 or an error code.
int InstallOrRemoveService(const char* displayName, bool install);

// Stores LogPath as the service's parameters. 0 or an error code.
int StoreLogPath();

// Shows the settings dialog when a window titled "TESKMod Service" exists.
void ShowSettingsDialogForOwner();
