#include "host/service_entry.h"

#include "host/diagnostics.h"

// The dispatcher, the service installation and the dialog are not part of this build
// yet; each entry point below is where they are wired in.

int RunAsService() {
    DebugMessage("\r\nstart run_as_service\n");
    return 0;
}

int InstallOrRemoveService(const char*, bool) { return kNotAvailable; }

int StoreLogPath() { return kNotAvailable; }

void ShowSettingsDialogForOwner() {}
