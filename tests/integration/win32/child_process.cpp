#include "child_process.h"

#include <winsock2.h>
#include <windows.h>

const char* ServerExecutableName() { return "TESKModSvc.exe"; }

const char* BoardLibraryName() { return "Tesk4.dll"; }

bool LaunchChild(const std::string& program, const std::vector<std::string>& args,
                 const std::string& folder, const std::string& outputFile, ChildProcess* child) {
    std::string command = "\"" + program + "\"";
    for (const std::string& a : args) command += " \"" + a + "\"";
    SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
    HANDLE out = CreateFileA(outputFile.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                             &inherit, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    STARTUPINFOA start{};
    start.cb = sizeof(start);
    start.dwFlags = STARTF_USESTDHANDLES | STARTF_USESHOWWINDOW;
    start.wShowWindow = SW_SHOWNORMAL;
    start.hStdOutput = out;
    start.hStdError = out;
    PROCESS_INFORMATION info{};
    BOOL ok = CreateProcessA(program.c_str(), command.data(), nullptr, nullptr, TRUE, 0, nullptr,
                             folder.c_str(), &start, &info);
    if (out != INVALID_HANDLE_VALUE) CloseHandle(out);
    if (!ok) return false;
    CloseHandle(info.hThread);
    child->id = reinterpret_cast<std::intptr_t>(info.hProcess);
    return true;
}

bool WaitChild(ChildProcess& child, int timeoutMs, int* exitCode) {
    HANDLE process = reinterpret_cast<HANDLE>(child.id);
    if (WaitForSingleObject(process, static_cast<DWORD>(timeoutMs)) != WAIT_OBJECT_0) return false;
    DWORD code = 0;
    GetExitCodeProcess(process, &code);
    *exitCode = static_cast<int>(code);
    CloseHandle(process);
    child.id = 0;
    return true;
}

void KillChild(ChildProcess& child) {
    if (child.id == 0) return;
    HANDLE process = reinterpret_cast<HANDLE>(child.id);
    TerminateProcess(process, 9);
    WaitForSingleObject(process, 10000);
    CloseHandle(process);
    child.id = 0;
}

void ResetConnection(SocketHandle socket) {
    linger off{1, 0};
    setsockopt(static_cast<SOCKET>(socket), SOL_SOCKET, SO_LINGER,
               reinterpret_cast<const char*>(&off), sizeof(off));
    closesocket(static_cast<SOCKET>(socket));
}

void KeepFromChildren(SocketHandle socket) {
    SetHandleInformation(reinterpret_cast<HANDLE>(socket), HANDLE_FLAG_INHERIT, 0);
}
