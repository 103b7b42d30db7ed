#include "host_runner.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/process_info.h"

extern char** environ;

std::string TestBinaryFolder() { return ExecutableFolder(); }

std::string SharedLibraryFile(const std::string& target) { return "lib" + target + ".so"; }
std::string ExecutableFile(const std::string& target) { return target; }

HostRun RunHost(const std::string& exe, const std::vector<std::string>& args,
                const std::string& name, const std::string& value) {
    HostRun run;
    std::string folder = exe.substr(0, exe.rfind('/') + 1);
    std::string outputPath = folder + "host-output.txt";

    std::vector<char*> argv{const_cast<char*>(exe.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outputPath.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());

    if (value.empty()) unsetenv(name.c_str()); else setenv(name.c_str(), value.c_str(), 1);
    pid_t pid = -1;
    int spawned = posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv.data(), environ);
    unsetenv(name.c_str());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return run;

    int status = 0;
    waitpid(pid, &status, 0);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::ifstream in(outputPath);
    std::stringstream all;
    all << in.rdbuf();
    run.output = all.str();
    return run;
}
