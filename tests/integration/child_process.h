#pragma once

// Starting and ending the real executable from the integration tests.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/socket.h"

struct ChildProcess {
    std::intptr_t id = 0;  // process id (Linux) or process handle (Windows); 0: none
};

// "TESKModSvc" or "TESKModSvc.exe".
const char* ServerExecutableName();

// The board library the executable is linked against, which must sit beside it.
const char* BoardLibraryName();

// Starts program with args in folder, standard output and error into outputFile.
bool LaunchChild(const std::string& program, const std::vector<std::string>& args,
                 const std::string& folder, const std::string& outputFile, ChildProcess* child);

// True when the child has ended within timeoutMs; its exit code in *exitCode.
bool WaitChild(ChildProcess& child, int timeoutMs, int* exitCode);

void KillChild(ChildProcess& child);

// Keeps socket out of the children started later: a child would otherwise hold what
// the test closes (Windows hands its sockets down; Linux opens them close-on-exec).
void KeepFromChildren(SocketHandle socket);

// Closes a connection with a reset instead of an orderly close.
void ResetConnection(SocketHandle socket);
