#include "host_runner.h"

#include <windows.h>

#include <fstream>
#include <sstream>

#include "platform/process_info.h"

namespace {

constexpr DWORD kPollMs = 100;
constexpr DWORD kTimeoutMs = 30000;

BOOL CALLBACK CollectStaticText(HWND child, LPARAM param) {
    char cls[32] = {};
    char text[512] = {};
    GetClassNameA(child, cls, sizeof(cls));
    if (lstrcmpiA(cls, "Static") == 0 && GetWindowTextA(child, text, sizeof(text)) > 0)
        *reinterpret_cast<std::string*>(param) = text;
    return TRUE;
}

// Reads and dismisses a message box titled "Error" when one is open.
bool DismissErrorBox(std::string& text) {
    HWND box = FindWindowA("#32770", "Error");
    if (box == nullptr) return false;
    EnumChildWindows(box, CollectStaticText, reinterpret_cast<LPARAM>(&text));
    PostMessageA(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    return true;
}

std::string Quote(const std::string& s) { return "\"" + s + "\""; }

}  // namespace

std::string TestBinaryFolder() { return ExecutableFolder(); }

std::string SharedLibraryFile(const std::string& target) { return target + ".dll"; }
std::string ExecutableFile(const std::string& target) { return target + ".exe"; }

HostRun RunHost(const std::string& exe, const std::vector<std::string>& args,
                const std::string& name, const std::string& value) {
    HostRun run;
    std::string folder = exe.substr(0, exe.find_last_of("\\/") + 1);
    std::string outputPath = folder + "host-output.txt";

    SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
    HANDLE output = CreateFileA(outputPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                                CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (output == INVALID_HANDLE_VALUE) return run;

    std::string commandLine = Quote(exe);
    for (const std::string& a : args) commandLine += " " + Quote(a);

    STARTUPINFOA startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = output;
    startup.hStdError = output;
    PROCESS_INFORMATION process{};

    SetEnvironmentVariableA(name.c_str(), value.empty() ? nullptr : value.c_str());
    BOOL started = CreateProcessA(nullptr, &commandLine[0], nullptr, nullptr, TRUE, 0, nullptr,
                                  folder.c_str(), &startup, &process);
    SetEnvironmentVariableA(name.c_str(), nullptr);
    CloseHandle(output);
    if (!started) return run;

    for (DWORD waited = 0; WaitForSingleObject(process.hProcess, kPollMs) == WAIT_TIMEOUT;
         waited += kPollMs) {
        if (run.boxText.empty()) DismissErrorBox(run.boxText);
        if (waited > kTimeoutMs) TerminateProcess(process.hProcess, 99);
    }
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    run.exitCode = static_cast<int>(code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);

    std::ifstream in(outputPath);
    std::stringstream all;
    all << in.rdbuf();
    run.output = all.str();
    return run;
}
