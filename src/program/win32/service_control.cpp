#include "program/win32/service_control.h"

#include <cstdio>
#include <string>

#include "diagnostics/diagnostics.h"
#include "platform/process_info.h"
#include "program/service_entry.h"
#include "server/accept_pause.h"
#include "program/server_start.h"

const char* ServiceName = "TESKMod";
int (*ServerRoutine)(PauseGate&) = nullptr;
PauseGate AcceptPause;
SERVICE_STATUS ServiceStatus;
SERVICE_STATUS_HANDLE StatusHandle;
HANDLE StopEvent;
HANDLE WorkerThread;
volatile LONG WorkerResult;

namespace {

constexpr DWORD kAcceptedControls = SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_PAUSE_CONTINUE;
constexpr DWORD kStopWaitHint = 3000;

// Sets the state and hands ServiceStatus to the manager; a failed report ends the
// service through ReportServiceError.
bool ReportStatus(DWORD state, DWORD accepted, DWORD exitCode = 0, DWORD checkPoint = 0,
                  DWORD waitHint = 0) {
    ServiceStatus.dwCurrentState = state;
    ServiceStatus.dwControlsAccepted = accepted;
    ServiceStatus.dwWin32ExitCode = exitCode;
    ServiceStatus.dwCheckPoint = checkPoint;
    ServiceStatus.dwWaitHint = waitHint;
    if (SetServiceStatus(StatusHandle, &ServiceStatus)) return true;
    ReportServiceError("SetServiceStatus");
    return false;
}

// Start pending until the worker runs, then running until StopEvent.
void RunUntilStopped() {
    if (!ReportStatus(SERVICE_START_PENDING, 0)) return;
    StopEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (StopEvent == nullptr) return;
    WorkerThread = CreateThread(nullptr, 0, ServiceWorker, nullptr, 0, nullptr);
    if (WorkerThread != nullptr && ReportStatus(SERVICE_RUNNING, kAcceptedControls)) {
        WaitForSingleObject(StopEvent, INFINITE);
    }
    HANDLE event = StopEvent;
    StopEvent = nullptr;
    CloseHandle(event);
}

int CreateAndStartService(SC_HANDLE manager, const char* displayName, const char* binaryPath) {
    SC_HANDLE service = CreateServiceA(
        manager, ServiceName, displayName, SERVICE_ALL_ACCESS,
        SERVICE_WIN32_OWN_PROCESS | SERVICE_INTERACTIVE_PROCESS, SERVICE_AUTO_START,
        SERVICE_ERROR_NORMAL, binaryPath, nullptr, nullptr, nullptr, nullptr, nullptr);
    if (service == nullptr) return static_cast<int>(GetLastError());
    StartServiceA(service, 0, nullptr);  // a failed first start still leaves it installed
    CloseServiceHandle(service);
    return 0;
}

// A running service is only marked for deletion; the manager removes it once stopped.
int DeleteExistingService(SC_HANDLE manager) {
    SC_HANDLE service = OpenServiceA(manager, ServiceName, SERVICE_ALL_ACCESS);
    if (service == nullptr) {
        DWORD error = GetLastError();
        return error == ERROR_SERVICE_DOES_NOT_EXIST ? 0 : static_cast<int>(error);
    }
    int result = DeleteService(service) ? 0 : static_cast<int>(GetLastError());
    CloseServiceHandle(service);
    return result;
}

}  // namespace

void ReportServiceError(const char* message) {
    DWORD error = GetLastError();
    char text[256];
    std::snprintf(text, sizeof(text), "%s error: %d", ServiceName, static_cast<int>(error));
    if (HANDLE source = RegisterEventSourceA(nullptr, ServiceName)) {
        const char* strings[2] = {text, message};
        ReportEventA(source, EVENTLOG_ERROR_TYPE, 0, 0, nullptr, 2, 0, strings, nullptr);
        DeregisterEventSource(source);
    }
    if (StopEvent != nullptr) SetEvent(StopEvent);
}

DWORD WINAPI ServiceWorker(LPVOID) {
    InterlockedExchange(&WorkerResult, ServerRoutine(AcceptPause));
    return 0;
}

void WINAPI ServiceMain(DWORD, LPSTR*) {
    ServiceStatus.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
    ServiceStatus.dwServiceSpecificExitCode = 0;
    StatusHandle = RegisterServiceCtrlHandlerA("SimpleService", ServiceControlHandler);
    if (StatusHandle != nullptr) RunUntilStopped();
    ReportStatus(SERVICE_STOPPED, kAcceptedControls, static_cast<DWORD>(WorkerResult));
}

void WINAPI ServiceControlHandler(DWORD control) {
    DWORD state = ServiceStatus.dwCurrentState;
    if (control == SERVICE_CONTROL_STOP) {
        ReportStatus(SERVICE_STOP_PENDING, kAcceptedControls, 0, 1, kStopWaitHint);
        if (StopEvent != nullptr) SetEvent(StopEvent);
        return;
    }
    if (control == SERVICE_CONTROL_PAUSE && state == SERVICE_RUNNING) {
        AcceptPause.Pause();
        state = SERVICE_PAUSED;
    } else if (control == SERVICE_CONTROL_CONTINUE && state == SERVICE_PAUSED) {
        AcceptPause.Continue();
        state = SERVICE_RUNNING;
    }
    ReportStatus(state, kAcceptedControls);
}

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
    return result;
}

int RunAsService() {
    DebugMessage("\r\nstart run_as_service\n");
    LoadLogPath();  // without a stored path no log file is written
    UseLogFile(true);
    ServiceName = "TESKMod";
    ServerRoutine = StartModServer;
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
