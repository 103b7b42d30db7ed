#include "platform/library_loader.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "host/diagnostics.h"

const char kWinRing0FileName[] = "libWinRing0.so";

namespace {

std::string ExecutableFolder() {
    char path[4096];
    ssize_t n = readlink("/proc/self/exe", path, sizeof(path) - 1);
    if (n <= 0) return std::string();
    std::string exe(path, static_cast<std::size_t>(n));
    return exe.substr(0, exe.rfind('/') + 1);
}

}  // namespace

void* OpenLibrary(const char* fileName) {
    // As on Windows, a library beside the executable is found first.
    std::string folder = ExecutableFolder();
    if (!folder.empty()) {
        if (void* library = dlopen((folder + fileName).c_str(), RTLD_NOW | RTLD_LOCAL))
            return library;
    }
    return dlopen(fileName, RTLD_NOW | RTLD_LOCAL);
}

void* FindLibraryExport(void* library, const char* name) { return dlsym(library, name); }

void ShowErrorBox(const char* text, const char* caption) {
    std::fprintf(stderr, "%s: %s\n", caption, text);
    std::fflush(stderr);
    DebugMessage("\r\n %s: %s", caption, text);
}
