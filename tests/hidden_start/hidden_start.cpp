// Starts a program the way the service manager does: hidden and without arguments,
// with this process's standard handles. Waits for it and returns its exit code.
// Usage: hidden_start PROGRAM
#include <windows.h>

#include <string>

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    std::string command = "\"" + std::string(argv[1]) + "\"";
    std::string folder = std::string(argv[1]).substr(0, std::string(argv[1]).find_last_of("\\/") + 1);
    STARTUPINFOA start{};
    start.cb = sizeof(start);
    start.dwFlags = STARTF_USESHOWWINDOW;
    start.wShowWindow = SW_HIDE;
    PROCESS_INFORMATION info{};
    if (!CreateProcessA(argv[1], command.data(), nullptr, nullptr, TRUE, 0, nullptr,
                        folder.empty() ? nullptr : folder.c_str(), &start, &info)) {
        return 3;
    }
    if (WaitForSingleObject(info.hProcess, 60000) != WAIT_OBJECT_0) TerminateProcess(info.hProcess, 4);
    DWORD code = 5;
    GetExitCodeProcess(info.hProcess, &code);
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
    return static_cast<int>(code);
}
