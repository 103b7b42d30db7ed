#pragma once

// The tools that ship beside the service (tesk_discover, tesk_status), run as a user
// runs them from the test binary's folder, and the texts of identify replies they print.

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "child_process.h"
#include "platform/process_info.h"
#include "server_under_test.h"

struct CommandRun {
    int exitCode = -1;
    std::string output;  // standard output and error, line ends as "\n"
};

// The tool named name (without a suffix) beside the test binary, with this target's
// suffix.
inline std::string ToolCommand(const std::string& name) {
    std::string server = ServerExecutableName();
    std::string suffix = server.size() > 4 && server.substr(server.size() - 4) == ".exe" ? ".exe" : "";
    return (std::filesystem::path(ExecutablePath()).parent_path() / (name + suffix)).string();
}

// Waits for a launched tool to end (killed after 20 s) and reads what it wrote.
inline CommandRun FinishCommand(const std::string& outputFile, ChildProcess& child) {
    CommandRun run;
    if (!WaitChild(child, 20000, &run.exitCode)) KillChild(child);
    std::ifstream in(outputFile, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    for (char c : text.str()) {
        if (c != '\r') run.output += c;  // Windows writes "\r\n"
    }
    return run;
}

// Runs the tool with args in folder to its end; its output goes through name + ".txt".
inline CommandRun RunTool(const std::string& name, const std::vector<std::string>& args,
                          const std::string& folder) {
    std::string outputFile = folder + "/" + name + ".txt";
    ChildProcess child;
    if (!LaunchChild(ToolCommand(name), args, folder, outputFile, &child)) return {};
    return FinishCommand(outputFile, child);
}

// A text field of an identify reply: up to its first zero byte; a text that fills the
// field has none.
inline std::string Field(const std::string& bytes, std::size_t offset, std::size_t size = 32) {
    std::string field = bytes.substr(offset, size);
    return field.substr(0, field.find('\0'));
}
