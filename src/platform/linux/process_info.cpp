#include "platform/process_info.h"

#include <sys/prctl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>


std::string ExecutablePath() {
    char path[4096];
    ssize_t n = readlink("/proc/self/exe", path, sizeof(path));
    // A full buffer may hold a cut path.
    if (n <= 0 || n >= static_cast<ssize_t>(sizeof(path))) return std::string();
    return std::string(path, static_cast<std::size_t>(n));
}

std::string ExecutableFolder() {
    std::string exe = ExecutablePath();
    return exe.substr(0, exe.rfind('/') + 1);
}

std::string AbsolutePath(const std::string& path) {
    if (path.empty() || path[0] == '/') return path;
    char folder[4096];
    if (getcwd(folder, sizeof(folder)) == nullptr) return std::string();
    std::string absolute = folder;
    if (absolute.back() != '/') absolute += '/';
    return absolute + path;
}

const char* ProcessCommandLine() { return nullptr; }

void EndProcess(int code) {
    std::fflush(nullptr);
    _exit(code);
}

bool StartedHidden() { return false; }

void WriteStandardError(const char* text) {
    ssize_t written = write(2, text, std::strlen(text));
    (void)written;  // nothing to do when standard error is gone
}

void ShowErrorMessage(const char* text, const char* caption) {
    WriteStandardError(caption);
    WriteStandardError(": ");
    WriteStandardError(text);
    WriteStandardError("\n");
}

void UseTimelySleeps() {
    // Best effort: a kernel that refuses keeps its default slack.
    (void)prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
}
