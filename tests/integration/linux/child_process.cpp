#include "child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

const char* ServerExecutableName() { return "TESKModSvc"; }

const char* BoardLibraryName() { return "libTesk4.so"; }

bool LaunchChild(const std::string& program, const std::vector<std::string>& args,
                 const std::string& folder, const std::string& outputFile, ChildProcess* child) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = fork();
    if (pid < 0) return false;
    if (pid == 0) {
        int out = open(outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (out >= 0) {
            dup2(out, 1);
            dup2(out, 2);
        }
        if (chdir(folder.c_str()) != 0) _exit(126);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    child->id = pid;
    return true;
}

bool WaitChild(ChildProcess& child, int timeoutMs, int* exitCode) {
    for (int waited = 0;; waited += 10) {
        int status = 0;
        pid_t done = waitpid(static_cast<pid_t>(child.id), &status, WNOHANG);
        if (done == static_cast<pid_t>(child.id)) {
            *exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            child.id = 0;
            return true;
        }
        if (waited >= timeoutMs) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

void KillChild(ChildProcess& child) {
    if (child.id == 0) return;
    kill(static_cast<pid_t>(child.id), SIGKILL);
    int status = 0;
    waitpid(static_cast<pid_t>(child.id), &status, 0);
    child.id = 0;
}

void ResetConnection(SocketHandle socket) {
    int fd = static_cast<int>(socket) - 1;  // the seam's handles are descriptors plus one
    linger off{1, 0};
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &off, sizeof(off));
    close(fd);
}

void KeepFromChildren(SocketHandle) {}  // every socket is opened close-on-exec
