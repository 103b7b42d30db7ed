#include "platform/process_info.h"

#include <io.h>
#include <windows.h>

#include <cstdio>
#include <cstring>


std::string ExecutablePath() {
    char path[1024];
    DWORD n = GetModuleFileNameA(nullptr, path, sizeof(path));
    if (n == 0 || n >= sizeof(path)) return std::string();
    return std::string(path, n);
}

std::string ExecutableFolder() {
    std::string exe = ExecutablePath();
    return exe.substr(0, exe.find_last_of("\\/") + 1);
}

std::string AbsolutePath(const std::string& path) {
    if (path.empty()) return path;
    char full[1024];
    DWORD n = GetFullPathNameA(path.c_str(), sizeof(full), full, nullptr);
    if (n == 0 || n >= sizeof(full)) return std::string();
    return std::string(full, n);
}

const char* ProcessCommandLine() { return GetCommandLineA(); }

void EndProcess(int code) {
    std::fflush(nullptr);
    ExitProcess(static_cast<UINT>(code));
}

bool StartedHidden() {
    STARTUPINFOA info{};
    info.cb = sizeof(info);
    GetStartupInfoA(&info);
    return info.wShowWindow == 0;
}

void WriteStandardError(const char* text) {
    _write(2, text, static_cast<unsigned>(std::strlen(text)));
}

void ShowErrorMessage(const char* text, const char* caption) {
    MessageBoxA(nullptr, text, caption, MB_OK);
}

void UseTimelySleeps() {}
