#pragma once

// The service side of the program entry: running under the service manager, installing
// and removing the service, the stored log path, and the settings dialog.
// Windows: the service control manager, the registry and a dialog
// (platform/win32/service_control.cpp, service_parameters.cpp, ui/settings_dialog.cpp).
// Linux: a systemd unit and the settings file (platform/linux/service_control.cpp).

// The hidden start without arguments: loads the stored log path and hands the process
// to the service dispatcher. Returns 0.
int RunAsService();

// Installs (install true, with displayName) and starts the service, or removes it.
// 0 or the system's error code; removing a service that does not exist gives 0.
int InstallOrRemoveService(const char* displayName, bool install);

// Stores the log path as the service's parameters. 0 or an error code.
int StoreLogPath();

// Loads the stored parameters as the log path. 0 or an error code; the log path stays as
// it was on failure.
int LoadLogPath();

// -s: shows the settings dialog when a window titled "TESKMod Service" exists.
void ShowSettingsDialogForOwner();
