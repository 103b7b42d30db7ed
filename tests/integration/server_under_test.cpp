#include "server_under_test.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/process_info.h"

namespace fs = std::filesystem;

void CopyServerInto(const std::string& folder) {
    fs::path built = fs::path(ExecutablePath()).parent_path();
    fs::copy_file(built / ServerExecutableName(), fs::path(folder) / ServerExecutableName(),
                  fs::copy_options::overwrite_existing);
    fs::copy_file(built / BoardLibraryName(), fs::path(folder) / BoardLibraryName(),
                  fs::copy_options::overwrite_existing);
}

ServerUnderTest::ServerUnderTest(const char* iniBody, const char* buildFolder) {
    static int serial = 0;
    fs::path folder = fs::temp_directory_path() /
                      ("tesk_server_" + std::to_string(FreePort()) + "_" + std::to_string(++serial));
    fs::remove_all(folder);
    fs::create_directories(folder);
    folder_ = folder.string();
    program_ = (folder / ServerExecutableName()).string();
    if (buildFolder == nullptr) {
        CopyServerInto(folder_);
    } else {
        fs::path builtFolder = fs::path(ExecutablePath()).parent_path();
        for (const fs::directory_entry& file : fs::directory_iterator(builtFolder / buildFolder)) {
            if (!file.is_regular_file()) continue;
            fs::copy_file(file.path(), folder / file.path().filename(),
                          fs::copy_options::overwrite_existing);
        }
    }
    if (iniBody != nullptr) std::ofstream(folder / "TESKMod.ini", std::ios::binary) << iniBody;
}

ServerUnderTest::~ServerUnderTest() {
    KillChild(child_);
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
}

bool ServerUnderTest::Start(const std::vector<std::string>& args, std::uint16_t port) {
    if (!LaunchChild(program_, args, folder_, folder_ + "/output.txt", &child_)) return false;
    for (int i = 0; i < 300; ++i) {
        if (SocketHandle probe = ConnectTo(port)) {
            CloseSocket(probe);
            return true;
        }
        if (!StillRunning()) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

bool ServerUnderTest::Launch(const std::vector<std::string>& args) {
    return LaunchChild(program_, args, folder_, folder_ + "/output.txt", &child_);
}

bool ServerUnderTest::WaitForEnd(int timeoutMs, int* exitCode) { return WaitChild(child_, timeoutMs, exitCode); }

bool ServerUnderTest::RunToEnd(const std::vector<std::string>& args, int timeoutMs,
                               int* exitCode) {
    if (!LaunchChild(program_, args, folder_, folder_ + "/output.txt", &child_)) return false;
    return WaitChild(child_, timeoutMs, exitCode);
}

bool ServerUnderTest::StillRunning() {
    int code = 0;
    return child_.id != 0 && !WaitChild(child_, 0, &code);
}

std::string ServerUnderTest::Output() const {
    std::ifstream in(folder_ + "/output.txt", std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

namespace {

// A client of the loopback port from the local address from (0: the one the system picks).
SocketHandle Connected(std::uint32_t from, std::uint16_t port, int receiveTimeoutMs) {
    SocketHandle socket = OpenTcpSocket();
    if (socket == 0) return 0;
    if ((from != 0 && BindSocket(socket, {from, 0}) != 0) || ConnectSocket(socket, {kLoopback, port}) != 0) {
        CloseSocket(socket);
        return 0;
    }
    SetReceiveTimeout(socket, receiveTimeoutMs);
    return socket;
}

}  // namespace

SocketHandle ConnectTo(std::uint16_t port, int receiveTimeoutMs) { return Connected(0, port, receiveTimeoutMs); }

SocketHandle MasterFrom(std::uint32_t address, std::uint16_t port, int receiveTimeoutMs) {
    return Connected(address, port, receiveTimeoutMs);
}
