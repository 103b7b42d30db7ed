#include "program/program_entry.h"

#include <cstdio>
#include <string>

#include "program/command_line.h"
#include "diagnostics/diagnostics.h"
#include "diagnostics/operator_event.h"
#include "program/given_settings.h"
#include "program/settings_file.h"
#include "program/service_entry.h"
#include "program/server_start.h"
#include "platform/instance_lock.h"
#include "platform/process_info.h"
#include "platform/service_manager.h"
#include "platform/socket.h"

namespace {

constexpr const char kServiceDisplayName[] = "Orvanta TESK Server";
constexpr const char kRunningAlready[] = "TESKMod Server is running already";
// -I with a log path it will not store: the Windows code for an invalid parameter.
constexpr int kRefusedLogPathExit = 87;

// Takes the instance lock; false when the start must end here, with *result. When
// another instance holds the lock, the service manager's start keeps to the trace and a
// plain end (0); a start from the command line also says so and fails with 183. When no
// lock can be had at all, the start says why and fails with the system's code.
bool TakeInstanceLock(bool serviceStart, int* result) {
    std::string problem;
    int lock = AcquireInstanceLock(&problem);
    if (lock == 0) return true;
    if (lock == kInstanceLockHeld) {
        DebugMessage("%s", kRunningAlready);
        problem = kRunningAlready;
        if (serviceStart) lock = 0;
    } else {
        DebugMessage("\r\n%s", problem.c_str());
    }
    if (!serviceStart) WriteStandardError((problem + "\n").c_str());
    *result = lock;
    return false;
}

// The installed service runs from another folder (systemd's "/", the service manager's
// system folder), so a relative log path is made absolute against the current folder
// before the installation stores it. One that then no longer fits is refused as an
// overlong -l path is, and the service is installed without a log file.
void MakeLogPathAbsolute(const char* programName) {
    if (LogPathText()[0] == '\0') return;
    std::string absolute = AbsolutePath(LogPathText());
    if (!absolute.empty() && SetLogPath(absolute.c_str())) return;
    WriteStandardError(programName);
    WriteStandardError(absolute.empty()
                           ? ": log file path cannot be made absolute (no current folder), not taken\n"
                           : ": log file path longer than 255 characters once made absolute, not taken\n");
    SetLogPath("");
    UseLogFile(false);
}

// A line feed or another control character in the log path would end the line of the
// unit (or the stored value) it goes into, and could add lines of its own to it.
bool HasControlCharacter(const char* text) {
    for (const char* p = text; *p != '\0'; ++p) {
        unsigned char c = static_cast<unsigned char>(*p);
        if (c < 0x20 || c == 0x7F) return true;
    }
    return false;
}

}  // namespace

bool TakeLogPath(const char* programName, const char* path) {
    if (!SetLogPath(path)) {
        WriteStandardError(programName);
        WriteStandardError(": log file path longer than 255 characters, not taken\n");
        return false;
    }
    UseLogFile(true);
    return true;
}

int CarryOutOptions(int count, char** words) {
    // In the foreground nothing pauses the accept loop: its gate stays open.
    static PauseGate foregroundGate;
    OptionReader options;
    bool install = false;
    for (int option; (option = ReadOption(options, count, words, WriteStandardError)) != -1;) {
        switch (option) {
            case 'I':
                DebugMessage("\r\n Install as service");
                install = true;
                break;
            case 'S': {
                int refused = 0;
                if (!TakeInstanceLock(false, &refused)) return refused;
                // The server's threads run on: end here, as the service does, rather than
                // return into static destructors. A server that cannot listen has said so
                // and ends with the system's code for why.
                EndProcess(StartModServer(foregroundGate, nullptr, nullptr));
            }
            case 'U': {
                int result = InstallOrRemoveService(nullptr, false);
                if (result != 0) DebugMessage("\r\n Deinstallation of service failed");
                return result;
            }
            case 'l':
                TakeLogPath(words[0], options.argument);
                break;
            case 's':
                ShowSettingsDialogForOwner();
                break;
            case 'W': {
                int written = WriteGivenSetting(words[0], options.argument, SettingsFilePath().c_str());
                if (written != 0) return written;
                break;
            }
            default:  // '?' and the letters already reported
                break;
        }
    }
    if (install && HasControlCharacter(LogPathText())) {
        WriteStandardError(words[0]);
        WriteStandardError(": log file path contains a control character: the service is not installed\n");
        return kRefusedLogPathExit;
    }
    if (install) MakeLogPathAbsolute(words[0]);
    if (!install) return 0;
    DebugMessage("\r\nstart installation as service\n");
    ReleaseInstanceLock();  // the service about to start takes it
    int result = InstallOrRemoveService(kServiceDisplayName, true);
    if (result != 0) {
        std::printf("installation as service failed\n");
        std::fflush(stdout);
        return result;
    }
    return StoreLogPath();
}

int InitInstance(int argc, char** argv) {
    // Under systemd, standard error may be the journal: its lines then carry priorities.
    const StandardErrorStream errors = LookAtStandardError();
    UseJournal(errors.journal, errors.sameAsOutput);
    int count = 0;
    const char* line = ProcessCommandLine();
    ArgumentVector words(line != nullptr ? SplitCommandLine(line, &count) : CopyWords(argc, argv, &count));
    const bool serviceStart = words != nullptr && StartedHidden() && count == 1;
    int refused = 0;
    if ((serviceStart || EveryCommandTakesInstanceLock()) && !TakeInstanceLock(serviceStart, &refused)) {
        return refused;
    }
    if (words == nullptr) {
        ShowErrorMessage("Unable to parse command line", "Error");
        return 10;
    }
    if (StartSockets() != 0) {
        WriteLog("%s: error code %d", "sock_init()", LastSocketError());
        return 1;
    }
    if (serviceStart) {
        words.reset();  // the service runs for the life of the process
        return RunAsService(StartModServer);
    }
    return CarryOutOptions(count, words.get());
}
