#include "platform/process_info.h"

#include <io.h>
#include <windows.h>

#include <cstring>

#include "host/command_line.h"

std::string ExecutablePath() {
    char path[1024];
    DWORD n = GetModuleFileNameA(nullptr, path, sizeof(path));
    if (n == 0 || n >= sizeof(path)) return std::string();
    return std::string(path, n);
}

char** ProgramWords(int, char**, int* count) { return SplitCommandLine(GetCommandLineA(), count); }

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
