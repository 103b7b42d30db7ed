// The Windows service through the platform's service control manager: installed by
// the real executable, driven by service controls, served over loopback, removed.
#include <gtest/gtest.h>
#include <winsock2.h>
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "program/service_entry.h"
#include "polling.h"
#include "server_under_test.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char kService[] = "TESKMod";
constexpr const char kServiceKey[] = "System\\CurrentControlSet\\Services\\TESKMod";

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class ServiceHandle {
public:
    ServiceHandle() {
        manager_ = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
        if (manager_ != nullptr) service_ = OpenServiceA(manager_, kService, SERVICE_ALL_ACCESS);
        error_ = service_ == nullptr ? GetLastError() : 0;
    }
    ~ServiceHandle() {
        if (service_ != nullptr) CloseServiceHandle(service_);
        if (manager_ != nullptr) CloseServiceHandle(manager_);
    }
    ServiceHandle(const ServiceHandle&) = delete;
    ServiceHandle& operator=(const ServiceHandle&) = delete;

    bool exists() const { return service_ != nullptr; }
    DWORD openError() const { return error_; }
    SC_HANDLE get() const { return service_; }

    SERVICE_STATUS_PROCESS Status() const {
        SERVICE_STATUS_PROCESS status{};
        DWORD needed = 0;
        QueryServiceStatusEx(service_, SC_STATUS_PROCESS_INFO, reinterpret_cast<BYTE*>(&status),
                             sizeof(status), &needed);
        return status;
    }
    bool Reaches(DWORD state, std::chrono::milliseconds limit = 15000ms) const {
        return Within(limit, [&] { return Status().dwCurrentState == state; });
    }
    // The status the control returned; dwCurrentState 0 when the control failed.
    SERVICE_STATUS Control(DWORD control) const {
        SERVICE_STATUS status{};
        if (!ControlService(service_, control, &status)) status.dwCurrentState = 0;
        return status;
    }

private:
    SC_HANDLE manager_ = nullptr;
    SC_HANDLE service_ = nullptr;
    DWORD error_ = 0;
};

// Stops and deletes a service left by an earlier test, and waits until it is gone.
void RemoveAnyService() {
    {
        ServiceHandle service;
        if (!service.exists()) return;
        if (service.Status().dwCurrentState != SERVICE_STOPPED) {
            service.Control(SERVICE_CONTROL_STOP);
            service.Reaches(SERVICE_STOPPED);
        }
        DeleteService(service.get());
    }
    Within(15000ms, [] { return !ServiceHandle().exists(); });
}

std::string ParametersValue(DWORD* type) {
    HKEY key = nullptr;
    if (RegOpenKeyA(HKEY_LOCAL_MACHINE, kServiceKey, &key) != ERROR_SUCCESS) return "<no key>";
    char data[1024];
    DWORD size = sizeof(data);
    LONG result = RegQueryValueExA(key, "Parameters", nullptr, type, reinterpret_cast<BYTE*>(data), &size);
    RegCloseKey(key);
    return result == ERROR_SUCCESS ? std::string(data, size) : "<no value>";
}

std::string Expected256(const std::string& path) { return path + std::string(256 - path.size(), '\0'); }

constexpr const char kEventSourceKey[] = "SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\TESKMod";

// A value of the event-log source's key, with its type; "<no key>" once it is removed.
std::string EventSourceValue(const char* name, DWORD* type) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kEventSourceKey, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) {
        return "<no key>";
    }
    char data[1024];
    DWORD size = sizeof(data);
    LONG result = RegQueryValueExA(key, name, nullptr, type, reinterpret_cast<BYTE*>(data), &size);
    RegCloseKey(key);
    return result == ERROR_SUCCESS ? std::string(data, size) : "<no value>";
}

class WindowsService : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_EQ(StartSockets(), 0); }

    void SetUp() override {
        RemoveAnyService();
        port_ = FreePort();
        folder_ = (fs::temp_directory_path() / ("tesk service " + std::to_string(port_))).string();
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        exe_ = folder_ + "\\" + ServerExecutableName();
        CopyServerInto(folder_);
        std::ofstream(folder_ + "\\TESKMod.ini", std::ios::binary) << "[SYSTEM]\r\nPort=" << port_ << "\r\n";
    }

    void TearDown() override {
        for (SocketHandle s : sockets_) CloseSocket(s);
        RemoveAnyService();
        std::error_code ignored;
        Within(10000ms, [&] { return fs::remove_all(folder_, ignored) != static_cast<std::uintmax_t>(-1); });
    }

    // Runs the copied executable with args to its end; its exit code, or -1.
    int Run(const std::vector<std::string>& args) {
        ChildProcess child;
        if (!LaunchChild(exe_, args, folder_, folder_ + "\\output.txt", &child)) return -1;
        int exitCode = -1;
        if (!WaitChild(child, 60000, &exitCode)) {
            KillChild(child);
            return -1;
        }
        return exitCode;
    }

    // A master connected to the service's port, closed at the end of the test.
    SocketHandle Master(int receiveTimeoutMs = 5000) {
        SocketHandle s = 0;
        Within(15000ms, [&] { return (s = ConnectTo(port_, receiveTimeoutMs)) != 0; });
        if (s != 0) sockets_.push_back(s);
        return s;
    }

    static bool Answers(SocketHandle master, std::uint16_t reg, std::uint16_t value) {
        return master != 0 && Exchange(master, Frame(reg, 6, reg, value), 12) == Frame(reg, 6, reg, value);
    }

    std::uint16_t port_ = 0;
    std::string folder_;
    std::string exe_;
    std::vector<SocketHandle> sockets_;
};

TEST_F(WindowsService, InstallStartsServesAndStoresTheQuotedLogPath) {
    const std::string logPath = folder_ + "\\log files\\tesk service.log";
    ASSERT_EQ(Run({"-I", "-l", logPath}), 0) << ReadAll(folder_ + "\\output.txt");

    ServiceHandle service;
    ASSERT_TRUE(service.exists());
    ASSERT_TRUE(service.Reaches(SERVICE_RUNNING));
    SERVICE_STATUS_PROCESS status = service.Status();
    EXPECT_EQ(status.dwServiceType & SERVICE_WIN32_OWN_PROCESS, static_cast<DWORD>(SERVICE_WIN32_OWN_PROCESS));
    EXPECT_EQ(status.dwControlsAccepted, static_cast<DWORD>(SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_PAUSE_CONTINUE |
                                                            SERVICE_ACCEPT_PARAMCHANGE));

    char buffer[8192];
    auto* config = reinterpret_cast<QUERY_SERVICE_CONFIGA*>(buffer);
    DWORD needed = 0;
    ASSERT_TRUE(QueryServiceConfigA(service.get(), config, sizeof(buffer), &needed));
    EXPECT_EQ(config->dwServiceType, 0x110u);
    EXPECT_EQ(config->dwStartType, static_cast<DWORD>(SERVICE_AUTO_START));
    EXPECT_EQ(config->dwErrorControl, static_cast<DWORD>(SERVICE_ERROR_NORMAL));
    EXPECT_STREQ(config->lpDisplayName, "Orvanta TESK Server");
    EXPECT_EQ(std::string(config->lpBinaryPathName), "\"" + exe_ + "\"");

    DWORD type = 0;
    EXPECT_EQ(ParametersValue(&type), Expected256(logPath));
    EXPECT_EQ(type, static_cast<DWORD>(REG_BINARY));

    // The event-log source names the executable as its message file.
    EXPECT_EQ(EventSourceValue("EventMessageFile", &type), exe_ + std::string(1, '\0'));
    EXPECT_EQ(type, static_cast<DWORD>(REG_EXPAND_SZ));
    const DWORD types = EVENTLOG_ERROR_TYPE | EVENTLOG_WARNING_TYPE;
    EXPECT_EQ(EventSourceValue("TypesSupported", &type), std::string(reinterpret_cast<const char*>(&types), 4));
    EXPECT_EQ(type, static_cast<DWORD>(REG_DWORD));

    EXPECT_TRUE(Answers(Master(), 10, 1234));

    // The command-line view of the same service.
    ChildProcess sc;
    std::string scOutput = folder_ + "\\sc.txt";
    ASSERT_TRUE(LaunchChild("C:\\windows\\system32\\sc.exe", {"query", kService}, folder_, scOutput, &sc));
    int scExit = -1;
    ASSERT_TRUE(WaitChild(sc, 30000, &scExit));
    EXPECT_NE(ReadAll(scOutput).find("RUNNING"), std::string::npos) << ReadAll(scOutput);

    // Installing again, with the first service stopped (a running one holds the instance
    // lock, and a second instance does nothing), fails with the platform's code and
    // stores nothing.
    service.Control(SERVICE_CONTROL_STOP);
    ASSERT_TRUE(service.Reaches(SERVICE_STOPPED));
    EXPECT_EQ(Run({"-I", "-l", folder_ + "\\other.log"}), ERROR_SERVICE_EXISTS);
    EXPECT_NE(ReadAll(folder_ + "\\output.txt").find("installation as service failed"), std::string::npos);
    EXPECT_EQ(ParametersValue(&type), Expected256(logPath));
}

TEST_F(WindowsService, RelativeLogPathIsStoredMadeAbsolute) {
    // The service runs in the system folder, so the path must not depend on the folder
    // the installation was made from.
    ASSERT_EQ(Run({"-I", "-l", "logs\\tesk.log"}), 0) << ReadAll(folder_ + "\\output.txt");
    DWORD type = 0;
    EXPECT_EQ(ParametersValue(&type), Expected256(folder_ + "\\logs\\tesk.log"));
}

TEST_F(WindowsService, PauseHoldsOnlyNewConnectionsUntilOneContinue) {
    ASSERT_EQ(Run({"-I"}), 0) << ReadAll(folder_ + "\\output.txt");
    ServiceHandle service;
    ASSERT_TRUE(service.Reaches(SERVICE_RUNNING));
    SocketHandle open = Master();
    ASSERT_TRUE(Answers(open, 20, 1));

    for (int i = 0; i < 2; ++i) {  // the second pause reports paused and changes nothing
        SERVICE_STATUS paused = service.Control(SERVICE_CONTROL_PAUSE);
        EXPECT_EQ(paused.dwCurrentState, static_cast<DWORD>(SERVICE_PAUSED)) << "pause " << i;
    }
    EXPECT_EQ(service.Control(SERVICE_CONTROL_INTERROGATE).dwCurrentState, static_cast<DWORD>(SERVICE_PAUSED));

    // The new master's request stays unanswered while the open one is still served.
    SocketHandle held = Master(1500);
    ASSERT_NE(held, 0u);
    ASSERT_TRUE(SendAll(held, Frame(21, 6, 21, 2)));
    EXPECT_EQ(ReceiveBytes(held, 12), "");
    EXPECT_TRUE(Answers(open, 22, 3));

    SERVICE_STATUS running = service.Control(SERVICE_CONTROL_CONTINUE);
    EXPECT_EQ(running.dwCurrentState, static_cast<DWORD>(SERVICE_RUNNING));
    SetReceiveTimeout(held, 10000);
    EXPECT_EQ(ReceiveBytes(held, 12), Frame(21, 6, 21, 2));
    EXPECT_TRUE(Answers(Master(), 23, 4));
}

// The parameter-change control, as "sc control TESKMod paramchange" sends it (Wine's sc
// has no control command): the service reads its settings again and says so in its log.
TEST_F(WindowsService, ParameterChangeReloadsTheSettingsKeepingTheSessionsStillAllowed) {
    const std::string ini = folder_ + "\\TESKMod.ini";
    const std::string log = folder_ + "\\tesk.log";
    auto settings = [&](const std::string& rest) {
        std::ofstream(ini, std::ios::binary | std::ios::trunc) << "[SYSTEM]\r\nPort=" << port_ << "\r\n" << rest;
    };
    settings("[ACCESS]\r\nAllow=127.0.0.1;127.0.0.2\r\n");
    ASSERT_EQ(Run({"-I", "-l", log}), 0) << ReadAll(folder_ + "\\output.txt");
    ServiceHandle service;
    ASSERT_TRUE(service.Reaches(SERVICE_RUNNING));
    SocketHandle kept = Master();
    ASSERT_TRUE(Answers(kept, 40, 1));
    SocketHandle dropped = MasterFrom(kSecondLoopback, port_, 5000);
    ASSERT_NE(dropped, 0u);
    sockets_.push_back(dropped);
    ASSERT_TRUE(Answers(dropped, 41, 2));

    auto logged = [&](const std::string& said) {
        return Within(15000ms, [&] { return ReadAll(log).find(said) != std::string::npos; });
    };
    auto reload = [&](const std::string& said) {
        EXPECT_EQ(service.Control(SERVICE_CONTROL_PARAMCHANGE).dwCurrentState, static_cast<DWORD>(SERVICE_RUNNING));
        return logged(said);
    };
    settings("DESC=hall 2\r\n[ACCESS]\r\nAllow=127.0.0.1\r\nReadOnly=1\r\n");
    ASSERT_TRUE(reload("settings reloaded: Allow, ReadOnly, DESC")) << ReadAll(log);
    EXPECT_EQ(ReceiveBytes(dropped, 1), "");  // closed by the service
    const std::string refused("\0\x2a\0\0\0\x03\x01\x86\x01", 9);
    EXPECT_EQ(Exchange(kept, Frame(42, 6, 42, 3), 9), refused);  // the same session, now read-only

    // A list that lets nobody in keeps the running settings.
    settings("[ACCESS]\r\nAllow=nobody\r\n");
    ASSERT_TRUE(reload("settings not reloaded, the running ones are kept: ACCESS/Allow holds no address"))
        << ReadAll(log);
    EXPECT_EQ(Exchange(kept, Frame(43, 3, 42, 1), 11).size(), 11u);
    EXPECT_EQ(Exchange(kept, Frame(44, 6, 42, 3), 9), std::string(refused).replace(1, 1, "\x2c"));

    const std::uint16_t other = FreePort();
    std::ofstream(ini, std::ios::binary | std::ios::trunc) << "[SYSTEM]\r\nPort=" << other << "\r\n[ACCESS]\r\nAllow=127.0.0.1\r\nReadOnly=1\r\n";
    ASSERT_TRUE(reload("SYSTEM/Port " + std::to_string(port_) + " -> " + std::to_string(other) + " needs a restart"))
        << ReadAll(log);
    EXPECT_EQ(Exchange(Master(), Frame(45, 3, 42, 1), 11).size(), 11u);  // still on the port it started with
    EXPECT_EQ(Exchange(kept, Frame(46, 3, 42, 1), 11).size(), 11u);
    EXPECT_EQ(ConnectTo(other, 1000), 0u);

    // What the settings dialog's OK asks once it has written the file: to a running
    // service, the same control; to a stopped one, nothing.
    std::ofstream(ini, std::ios::binary | std::ios::trunc) << "[SYSTEM]\r\nPort=" << other << "\r\nDESC=hall 3\r\n"
                                                           << "[ACCESS]\r\nAllow=127.0.0.1\r\nReadOnly=1\r\n";
    EXPECT_EQ(AskServiceToReload(), 0);
    EXPECT_TRUE(logged("settings reloaded: DESC")) << ReadAll(log);
    service.Control(SERVICE_CONTROL_STOP);
    ASSERT_TRUE(service.Reaches(SERVICE_STOPPED));
    EXPECT_EQ(AskServiceToReload(), ERROR_SERVICE_NOT_ACTIVE);
}

TEST_F(WindowsService, StopEndsTheProcessWithExitCodeZero) {
    ASSERT_EQ(Run({"-I"}), 0) << ReadAll(folder_ + "\\output.txt");
    ServiceHandle service;
    ASSERT_TRUE(service.Reaches(SERVICE_RUNNING));
    SocketHandle master = Master(10000);
    ASSERT_TRUE(Answers(master, 30, 5));
    HANDLE process = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE,
                                 service.Status().dwProcessId);
    ASSERT_NE(process, nullptr);

    SERVICE_STATUS stopping = service.Control(SERVICE_CONTROL_STOP);
    if (stopping.dwCurrentState == SERVICE_STOP_PENDING) {
        EXPECT_EQ(stopping.dwCheckPoint, 1u);
        EXPECT_EQ(stopping.dwWaitHint, 3000u);
    } else {
        EXPECT_EQ(stopping.dwCurrentState, static_cast<DWORD>(SERVICE_STOPPED));
    }
    ASSERT_TRUE(service.Reaches(SERVICE_STOPPED));
    EXPECT_EQ(service.Status().dwWin32ExitCode, 0u);
    EXPECT_EQ(WaitForSingleObject(process, 15000), static_cast<DWORD>(WAIT_OBJECT_0));
    DWORD exitCode = 99;
    GetExitCodeProcess(process, &exitCode);
    CloseHandle(process);
    EXPECT_EQ(exitCode, 0u);
    EXPECT_EQ(ReceiveBytes(master, 1), "");  // the open connection ended with the process
    EXPECT_EQ(ConnectTo(port_, 1000), 0u);
}

TEST_F(WindowsService, RemoveWhileRunningDeletesItOnceStopped) {
    ASSERT_EQ(Run({"-I"}), 0) << ReadAll(folder_ + "\\output.txt");
    auto service = std::make_unique<ServiceHandle>();  // to stop it after the removal
    ASSERT_TRUE(service->Reaches(SERVICE_RUNNING));

    // Here the installer and the service share one object namespace, so "-U" meets the
    // running service's instance lock: it says so and fails rather than do nothing.
    EXPECT_EQ(Run({"-U"}), 183);
    EXPECT_NE(ReadAll(folder_ + "\\output.txt").find("TESKMod Server is running already"),
              std::string::npos);
    EXPECT_EQ(ServiceHandle().openError(), 0u);

    // The removal itself, as "-U" runs it where the service has a namespace of its own,
    // takes the event-log source with it.
    ASSERT_NE(EventSourceValue("EventMessageFile", nullptr), "<no key>");
    EXPECT_EQ(InstallOrRemoveService(nullptr, false), 0);
    EXPECT_EQ(EventSourceValue("EventMessageFile", nullptr), "<no key>");
    EXPECT_EQ(service->Status().dwCurrentState, static_cast<DWORD>(SERVICE_RUNNING));
    service->Control(SERVICE_CONTROL_STOP);
    EXPECT_TRUE(service->Reaches(SERVICE_STOPPED));
    service.reset();  // the entry goes once it is stopped and no handle is open
    EXPECT_TRUE(Within(15000ms, [] { return ServiceHandle().openError() == ERROR_SERVICE_DOES_NOT_EXIST; }))
        << ServiceHandle().openError();
    EXPECT_EQ(Run({"-U"}), 0);  // no such service: nothing to do
    EXPECT_EQ(InstallOrRemoveService(nullptr, false), 0);
}

TEST_F(WindowsService, TakenPortStopsItWithTheSocketErrorUntilThePortIsFree) {
    // Another program holds the service's port when it starts.
    SocketHandle holder = OpenTcpSocket();
    KeepFromChildren(holder);
    ASSERT_EQ(BindSocket(holder, {0, port_}), 0);
    ASSERT_EQ(ListenSocket(holder, 1), 0);
    const std::string logPath = folder_ + "\\service.log";
    ASSERT_EQ(Run({"-I", "-l", logPath}), 0) << ReadAll(folder_ + "\\output.txt");
    ServiceHandle service;
    ASSERT_TRUE(service.exists());
    ASSERT_TRUE(service.Reaches(SERVICE_STOPPED));
    SERVICE_STATUS_PROCESS status = service.Status();
    EXPECT_EQ(status.dwWin32ExitCode, static_cast<DWORD>(ERROR_SERVICE_SPECIFIC_ERROR));
    EXPECT_EQ(status.dwServiceSpecificExitCode, static_cast<DWORD>(WSAEADDRINUSE));

    // Restarted after a failure, with pauses, so that a port held for a moment heals.
    // (Wine's service manager keeps no recovery actions: it refuses the query's level.)
    char buffer[1024];
    DWORD needed = 0;
    if (QueryServiceConfig2A(service.get(), SERVICE_CONFIG_FAILURE_ACTIONS,
                             reinterpret_cast<BYTE*>(buffer), sizeof(buffer), &needed)) {
        const auto* recovery = reinterpret_cast<SERVICE_FAILURE_ACTIONSA*>(buffer);
        EXPECT_EQ(recovery->dwResetPeriod, 86400u);
        ASSERT_EQ(recovery->cActions, 3u);
        const DWORD delays[] = {5000, 5000, 60000};
        for (DWORD i = 0; i < 3; ++i) {
            EXPECT_EQ(recovery->lpsaActions[i].Type, SC_ACTION_RESTART) << i;
            EXPECT_EQ(recovery->lpsaActions[i].Delay, delays[i]) << i;
        }
    } else {
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_LEVEL));
        std::printf("note: this service manager keeps no recovery actions; not checked\n");
    }

    // Started again, now with the log path stored: the log file says why it stops.
    ASSERT_TRUE(StartServiceA(service.get(), 0, nullptr)) << GetLastError();
    const std::string reason = "cannot listen on TCP port " + std::to_string(port_) + ": " +
                               SocketErrorText(WSAEADDRINUSE);
    EXPECT_TRUE(Within(15000ms, [&] { return ReadAll(logPath).find(reason) != std::string::npos; }))
        << ReadAll(logPath);
    ASSERT_TRUE(service.Reaches(SERVICE_STOPPED));

    // The port free, the next start serves.
    CloseSocket(holder);
    ASSERT_TRUE(StartServiceA(service.get(), 0, nullptr)) << GetLastError();
    ASSERT_TRUE(service.Reaches(SERVICE_RUNNING));
    EXPECT_TRUE(Answers(Master(), 40, 6));
}

// What Event Viewer shows of an entry: the executable's message for the entry's
// identifier (0, as the service writes every entry), filled with the entry's two strings.
TEST_F(WindowsService, MessageTableGivesEachEntryItsOwnText) {
    HMODULE module = LoadLibraryExA(exe_.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(module, nullptr) << GetLastError();
    struct Entry {
        const char* title;
        const char* message;
    } entries[] = {
        {"TESKMod error: 10048", "cannot listen on TCP port 5111: address already in use"},
        {"TESKMod error: 1063", "StartServiceCtrlDispatcher failed."},
        {"TESKMod warning", "metrics endpoint not started: METRICS/Port 80 cannot be bound"},
    };
    for (const Entry& entry : entries) {
        DWORD_PTR strings[] = {reinterpret_cast<DWORD_PTR>(entry.title), reinterpret_cast<DWORD_PTR>(entry.message)};
        char text[512] = {};
        DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_ARGUMENT_ARRAY, module, 0, 0,
                                      text, sizeof(text), reinterpret_cast<va_list*>(strings));
        EXPECT_EQ(std::string(text, length), std::string(entry.title) + "\r\n" + entry.message)
            << GetLastError();
    }
    FreeLibrary(module);
}

TEST_F(WindowsService, HiddenStartOutsideTheManagerEndsAtOnceWithZero) {
    // The event-log entry it writes is checked by scripts/test.sh: Wine keeps no event
    // log to read back and writes each entry's texts to its "eventlog" debug channel on
    // the Unix standard error, which a Windows parent cannot redirect.
    STARTUPINFOA start{};
    start.cb = sizeof(start);
    start.dwFlags = STARTF_USESHOWWINDOW;
    start.wShowWindow = SW_HIDE;
    PROCESS_INFORMATION info{};
    std::string command = "\"" + exe_ + "\"";
    ASSERT_TRUE(CreateProcessA(exe_.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                               folder_.c_str(), &start, &info));
    EXPECT_EQ(WaitForSingleObject(info.hProcess, 30000), static_cast<DWORD>(WAIT_OBJECT_0));
    DWORD exitCode = 99;
    GetExitCodeProcess(info.hProcess, &exitCode);
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
    EXPECT_EQ(exitCode, 0u);
    EXPECT_EQ(ConnectTo(port_, 1000), 0u);  // no server was started
}

}  // namespace
