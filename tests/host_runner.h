#pragma once

#include <string>
#include <vector>

// Runs a test host program in a folder of its own and collects what it reports.
struct HostRun {
    int exitCode = -1;
    std::string output;   // standard output and standard error
    std::string boxText;  // text of an error box it showed (Windows), dismissed with OK
};

// Folder of the running test binary, with a trailing separator.
std::string TestBinaryFolder();
// File name of a shared library target on this platform ("libX.so", "X.dll").
std::string SharedLibraryFile(const std::string& target);
// File name of an executable target on this platform.
std::string ExecutableFile(const std::string& target);

// Runs exe with args, its working folder the exe's folder and the environment
// variable name set to value (unset when value is empty).
HostRun RunHost(const std::string& exe, const std::vector<std::string>& args,
                const std::string& name, const std::string& value);
