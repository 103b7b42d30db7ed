// The Windows service as the service control manager sees it: the dispatcher's entry,
// the control handler and the worker that runs the server.
#include <windows.h>

#include <cstdio>
#include <string>
#include <type_traits>

#include "diagnostics/diagnostics.h"
#include "event_messages.h"  // made from event_messages.mc by the message compiler
#include "platform/process_info.h"
#include "platform/reload_request.h"
#include "program/service_entry.h"
#include "program/win32/event_source.h"
#include "server/accept_pause.h"

namespace {

constexpr const char kServiceName[] = "TESKMod";  // service name and event source
// Parameter change: "sc control TESKMod paramchange", and the settings dialog's OK, ask
// for the settings to be read again.
constexpr DWORD kAcceptedControls =
    SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_PAUSE_CONTINUE | SERVICE_ACCEPT_PARAMCHANGE;
constexpr DWORD kStopWaitHint = 3000;

// What the dispatcher's entry, the control handler and the worker share. The manager
// calls them without a context, so the one record lives as long as the process.
struct ServiceState {
    ServerRoutine routine = nullptr;  // what the worker runs
    PauseGate acceptPause;            // closed while the service is paused
    SERVICE_STATUS status{};
    SERVICE_STATUS_HANDLE statusHandle = nullptr;
    HANDLE stopEvent = nullptr;
    HANDLE workerThread = nullptr;
    volatile LONG workerResult = 0;
};

ServiceState Service;

// Writes an error entry ("TESKMod error: <last error>" and message) to the event log
// and sets the stop event.
void ReportServiceError(const char* message) {
    DWORD error = GetLastError();
    char text[256];
    std::snprintf(text, sizeof(text), "%s error: %d", kServiceName, static_cast<int>(error));
    if (HANDLE source = RegisterEventSourceA(nullptr, kServiceName)) {
        const char* strings[2] = {text, message};
        ReportEventA(source, EVENTLOG_ERROR_TYPE, 0, TESKMOD_EVENT_ENTRY, nullptr, 2, 0, strings, nullptr);
        DeregisterEventSource(source);
    }
    if (Service.stopEvent != nullptr) SetEvent(Service.stopEvent);
}

// A part of the server that could not start while the service runs on: a warning entry.
void ReportMissingPart(const char* text) {
    char title[64];
    std::snprintf(title, sizeof(title), "%s warning", kServiceName);
    if (HANDLE source = RegisterEventSourceA(nullptr, kServiceName)) {
        const char* strings[2] = {title, text};
        ReportEventA(source, EVENTLOG_WARNING_TYPE, 0, TESKMOD_EVENT_ENTRY, nullptr, 2, 0, strings, nullptr);
        DeregisterEventSource(source);
    }
}

// Sets the state and hands the status to the manager; a failed report ends the
// service through ReportServiceError.
bool ReportStatus(DWORD state, DWORD accepted, DWORD exitCode = 0, DWORD checkPoint = 0,
                  DWORD waitHint = 0) {
    Service.status.dwCurrentState = state;
    Service.status.dwControlsAccepted = accepted;
    Service.status.dwWin32ExitCode = exitCode;
    Service.status.dwCheckPoint = checkPoint;
    Service.status.dwWaitHint = waitHint;
    if (SetServiceStatus(Service.statusHandle, &Service.status)) return true;
    ReportServiceError("SetServiceStatus");
    return false;
}

// A server that cannot start (its port is taken) stops the service with its code and an
// event-log entry that says why; the recovery actions set at installation start it again.
DWORD WINAPI ServiceWorker(LPVOID) {
    std::string failure;
    int result = Service.routine(Service.acceptPause, &failure, ReportMissingPart);
    InterlockedExchange(&Service.workerResult, result);
    if (result != 0) {
        SetLastError(static_cast<DWORD>(result));
        ReportServiceError(failure.c_str());
    }
    return 0;
}

// Start pending until the worker runs, then running until the stop event.
void RunUntilStopped() {
    if (!ReportStatus(SERVICE_START_PENDING, 0)) return;
    Service.stopEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (Service.stopEvent == nullptr) return;
    Service.workerThread = CreateThread(nullptr, 0, ServiceWorker, nullptr, 0, nullptr);
    if (Service.workerThread != nullptr && ReportStatus(SERVICE_RUNNING, kAcceptedControls)) {
        WaitForSingleObject(Service.stopEvent, INFINITE);
    }
    HANDLE event = Service.stopEvent;
    Service.stopEvent = nullptr;
    CloseHandle(event);
}

// Restarts after a failure, so that a port another program held for a moment (at boot,
// say) heals: after 5 s, 5 s, then every minute; a day without failure starts the count
// again. Windows Vista and later also take a stop with an error code for a failure;
// Windows XP only a crash, and refuses that second setting, which changes nothing there.
void SetRecoveryActions(SC_HANDLE service) {
    SC_ACTION actions[] = {{SC_ACTION_RESTART, 5000}, {SC_ACTION_RESTART, 5000}, {SC_ACTION_RESTART, 60000}};
    SERVICE_FAILURE_ACTIONSA failure{};
    failure.dwResetPeriod = 24 * 60 * 60;
    failure.cActions = sizeof(actions) / sizeof(actions[0]);
    failure.lpsaActions = actions;
    ChangeServiceConfig2A(service, SERVICE_CONFIG_FAILURE_ACTIONS, &failure);
    SERVICE_FAILURE_ACTIONS_FLAG onErrorStop{TRUE};
    ChangeServiceConfig2A(service, SERVICE_CONFIG_FAILURE_ACTIONS_FLAG, &onErrorStop);
}

int CreateAndStartService(SC_HANDLE manager, const char* displayName, const char* binaryPath) {
    SC_HANDLE service = CreateServiceA(
        manager, kServiceName, displayName, SERVICE_ALL_ACCESS,
        SERVICE_WIN32_OWN_PROCESS | SERVICE_INTERACTIVE_PROCESS, SERVICE_AUTO_START,
        SERVICE_ERROR_NORMAL, binaryPath, nullptr, nullptr, nullptr, nullptr, nullptr);
    if (service == nullptr) return static_cast<int>(GetLastError());
    SetRecoveryActions(service);
    // Before the first start, which loads it: stored only afterwards, the first run would
    // mostly go without its log file.
    StoreLogPath();
    StartServiceA(service, 0, nullptr);  // a failed first start still leaves it installed
    CloseServiceHandle(service);
    return 0;
}

// A running service is only marked for deletion; the manager removes it once stopped.
int DeleteExistingService(SC_HANDLE manager) {
    SC_HANDLE service = OpenServiceA(manager, kServiceName, SERVICE_ALL_ACCESS);
    if (service == nullptr) {
        DWORD error = GetLastError();
        return error == ERROR_SERVICE_DOES_NOT_EXIST ? 0 : static_cast<int>(error);
    }
    int result = DeleteService(service) ? 0 : static_cast<int>(GetLastError());
    CloseServiceHandle(service);
    return result;
}

void WINAPI ServiceControlHandler(DWORD control) {
    DWORD state = Service.status.dwCurrentState;
    if (control == SERVICE_CONTROL_STOP) {
        ReportStatus(SERVICE_STOP_PENDING, kAcceptedControls, 0, 1, kStopWaitHint);
        if (Service.stopEvent != nullptr) SetEvent(Service.stopEvent);
        return;
    }
    if (control == SERVICE_CONTROL_PARAMCHANGE) {
        RequestReload();  // a server thread reads the settings; the manager is not kept waiting
    } else if (control == SERVICE_CONTROL_PAUSE && state == SERVICE_RUNNING) {
        Service.acceptPause.Pause();
        state = SERVICE_PAUSED;
    } else if (control == SERVICE_CONTROL_CONTINUE && state == SERVICE_PAUSED) {
        Service.acceptPause.Continue();
        state = SERVICE_RUNNING;
    }
    ReportStatus(state, kAcceptedControls);
}

void WINAPI ServiceMain(DWORD, LPSTR*) {
    Service.status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
    Service.status.dwServiceSpecificExitCode = 0;
    Service.statusHandle = RegisterServiceCtrlHandlerA("SimpleService", ServiceControlHandler);
    if (Service.statusHandle != nullptr) RunUntilStopped();
    // The server's own code, when it could not start, as the service-specific code.
    DWORD result = static_cast<DWORD>(Service.workerResult);
    Service.status.dwServiceSpecificExitCode = result;
    ReportStatus(SERVICE_STOPPED, kAcceptedControls, result != 0 ? ERROR_SERVICE_SPECIFIC_ERROR : 0);
}

// The service manager calls these through its own pointer types.
static_assert(std::is_same_v<decltype(&ServiceMain), LPSERVICE_MAIN_FUNCTIONA>);
static_assert(std::is_same_v<decltype(&ServiceControlHandler), LPHANDLER_FUNCTION>);
static_assert(std::is_same_v<decltype(&ServiceWorker), LPTHREAD_START_ROUTINE>);

}  // namespace

int InstallOrRemoveService(const char* displayName, bool install) {
    std::string path = ExecutablePath();
    // A cut path would install an entry that can never start.
    if (install && path.empty()) {
        DWORD error = GetLastError();
        return static_cast<int>(error != 0 ? error : ERROR_INSUFFICIENT_BUFFER);
    }
    std::string quoted = "\"" + path + "\"";
    const char* binaryPath = quoted.c_str();

    SC_HANDLE manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    int result = install ? CreateAndStartService(manager, displayName, binaryPath)
                         : DeleteExistingService(manager);
    if (manager != nullptr) CloseServiceHandle(manager);
    // The event-log source belongs to the service entry: made with it, and removed with
    // it (also when the entry is gone already, so that a removal tidies what is left).
    if (install) return result != 0 ? result : RegisterEventMessageFile(path.c_str());
    int removed = RemoveEventMessageFile();
    return result != 0 ? result : removed;
}

int AskServiceToReload() {
    SC_HANDLE manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_CONNECT);
    if (manager == nullptr) return static_cast<int>(GetLastError());
    int result = 0;
    // The parameter-change control takes the pause-and-continue right.
    SC_HANDLE service = OpenServiceA(manager, kServiceName, SERVICE_QUERY_STATUS | SERVICE_PAUSE_CONTINUE);
    SERVICE_STATUS status{};
    if (service == nullptr) {
        result = static_cast<int>(GetLastError());
    } else if (!QueryServiceStatus(service, &status)) {
        result = static_cast<int>(GetLastError());
    } else if (status.dwCurrentState == SERVICE_RUNNING || status.dwCurrentState == SERVICE_PAUSED) {
        if (!ControlService(service, SERVICE_CONTROL_PARAMCHANGE, &status)) result = static_cast<int>(GetLastError());
    } else {
        result = ERROR_SERVICE_NOT_ACTIVE;
    }
    if (service != nullptr) CloseServiceHandle(service);
    CloseServiceHandle(manager);
    return result;
}

int RunAsService(ServerRoutine routine) {
    DebugMessage("\r\nstart run_as_service\n");
    LoadLogPath();  // without a stored path no log file is written
    UseLogFile(true);
    Service.routine = routine;
    char name[] = "TESKMod";
    SERVICE_TABLE_ENTRYA table[] = {{name, ServiceMain}, {nullptr, nullptr}};
    if (!StartServiceCtrlDispatcherA(table)) {
        ReportServiceError("StartServiceCtrlDispatcher failed.");
        return 0;
    }
    // The service has stopped but the server's threads still run: end the process here,
    // before any static object that they use is destroyed under them.
    std::fflush(stdout);
    ExitProcess(0);
}
