// Linux counterparts of the Windows service: a systemd unit instead of the service
// control manager, the unit's command line instead of the stored parameters, and the
// settings file edited by hand instead of the settings dialog.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "diagnostics/diagnostics.h"
#include "program/service_entry.h"
#include "program/settings_file.h"
#include "program/settings_keys.h"
#include "platform/process_info.h"
#include "program/linux/service_unit.h"

namespace {

constexpr int kNotAvailable = 120;  // "call not implemented", as on Windows

std::string UnitPath() { return std::string(kServiceUnitFolder) + "/" + kServiceUnitName; }

// systemd is the running service manager (the check sd_booted() makes).
bool SystemdRuns() {
    struct stat info {};
    return stat("/run/systemd/system", &info) == 0 && S_ISDIR(info.st_mode);
}

bool Run(const std::string& command) { return std::system(command.c_str()) == 0; }

void Say(const std::string& text) {
    std::printf("%s", text.c_str());
    std::fflush(stdout);
}

int InstallUnit() {
    std::string unit = ServiceUnitText(ExecutablePath(), LogPathText());
    if (!SystemdRuns()) {
        Say("systemd is not running here, so the service cannot be installed.\n"
            "To run the server as a service, start \"" + ExecutablePath() +
            " -S\" from your init system, or on a systemd machine install this unit as " +
            UnitPath() + " and run \"systemctl enable --now " + kServiceUnitName + "\":\n\n" +
            unit);
        return kNotAvailable;
    }
    struct stat existing {};
    if (stat(UnitPath().c_str(), &existing) == 0) return EEXIST;
    std::ofstream out(UnitPath());
    out << unit;
    out.close();
    if (!out) {
        int error = errno != 0 ? errno : EIO;
        unlink(UnitPath().c_str());
        return error;
    }
    if (!Run("systemctl daemon-reload")) return kNotAvailable;
    Run(std::string("systemctl enable --now ") + kServiceUnitName);  // as on Windows, a failed
                                                                   // first start is no failure
    return 0;
}

int RemoveUnit() {
    struct stat existing {};
    if (stat(UnitPath().c_str(), &existing) != 0) return 0;  // nothing installed
    if (!SystemdRuns()) {
        Say("systemd is not running here: remove " + UnitPath() + " by hand.\n");
        return kNotAvailable;
    }
    Run(std::string("systemctl disable --now ") + kServiceUnitName);
    if (unlink(UnitPath().c_str()) != 0) return errno;
    Run("systemctl daemon-reload");
    return 0;
}

}  // namespace

int RunAsService(ServerRoutine) { return 0; }  // Linux has no hidden service start

int InstallOrRemoveService(const char*, bool install) { return install ? InstallUnit() : RemoveUnit(); }

int AskServiceToReload() { return kNotAvailable; }

// The log path is part of the unit's command line, written at installation.
int StoreLogPath() { return 0; }
int LoadLogPath() { return 0; }

void ShowSettingsDialogForOwner() {
    Say("The settings dialog is a Windows feature. On Linux edit the settings file " +
        SettingsFilePath() + " with a text editor; the server reads it when it starts "
        "and again on SIGHUP (\"systemctl reload " + std::string(kServiceUnitName) + "\"); DESC and Location "
        "are read again for each identify request. Its sections and keys, with "
        "their defaults:\n\n" + SettingsKeysListing());
}
