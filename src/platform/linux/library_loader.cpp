#include "platform/library_loader.h"

#include "platform/process_info.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <string>


const char kWinRing0FileName[] = "libWinRing0.so";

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

bool ShowErrorBox(const char* text, const char* caption) {
    std::fprintf(stderr, "%s: %s\n", caption, text);
    std::fflush(stderr);
    return false;
}
