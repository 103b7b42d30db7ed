#pragma once

// A copy of the real executable in a folder of its own, with its own TESKMod.ini, and
// raw Modbus TCP helpers to talk to it over loopback.

#include <cstdint>
#include <string>
#include <vector>

#include "child_process.h"
#include "loopback_helpers.h"
#include "platform/socket.h"
#include "socket_exchange.h"

// Copies the built executable, and the board library it does not start without, into
// folder.
void CopyServerInto(const std::string& folder);

class ServerUnderTest {
public:
    // iniBody is written as TESKMod.ini; nullptr leaves the folder without one. With
    // buildFolder (e.g. "scripted"), every file of that folder of the build is copied
    // instead of the executable alone, so the libraries found there come along.
    explicit ServerUnderTest(const char* iniBody, const char* buildFolder = nullptr);
    ~ServerUnderTest();
    ServerUnderTest(const ServerUnderTest&) = delete;
    ServerUnderTest& operator=(const ServerUnderTest&) = delete;

    // Starts the copy with args; true once it accepts connections on port.
    bool Start(const std::vector<std::string>& args, std::uint16_t port);
    // Starts the copy with args and returns at once.
    bool Launch(const std::vector<std::string>& args);
    // True when the copy has ended within timeoutMs, with its exit code in *exitCode.
    bool WaitForEnd(int timeoutMs, int* exitCode);
    // The running copy's process (ChildProcess::id); 0 when none runs.
    std::intptr_t ProcessId() const { return child_.id; }
    // Runs the copy with args to its end; false when it did not end within timeoutMs.
    bool RunToEnd(const std::vector<std::string>& args, int timeoutMs, int* exitCode);
    bool StillRunning();
    std::string Output() const;  // what it wrote to standard output and error
    const std::string& folder() const { return folder_; }
    // The running copy: its process id (Linux) or process handle (Windows).
    std::intptr_t process() const { return child_.id; }

private:
    std::string folder_;
    std::string program_;
    ChildProcess child_;
};

// A connected loopback client with a receive time-out; 0 when the connection failed.
SocketHandle ConnectTo(std::uint16_t port, int receiveTimeoutMs = 5000);
// The same from the given loopback address (a master the access list tells apart from
// 127.0.0.1); 0 when it could not connect.
SocketHandle MasterFrom(std::uint32_t address, std::uint16_t port, int receiveTimeoutMs = 3000);
