// The real executable found with the discovery command, and announcing itself to a data
// center played by the test, over loopback.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/process_info.h"
#include "server_under_test.h"
#include "tool_command.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

CommandRun RunDiscovery(const std::vector<std::string>& args, const std::string& folder) {
    return RunTool("tesk_discover", args, folder);
}

std::string PortSettings(std::uint16_t port) { return "[SYSTEM]\nPort=" + std::to_string(port) + "\n"; }

TEST(DiscoveryProcess, CommandFindsTheServiceAndPrintsItsIdentity) {
    ASSERT_EQ(StartSockets(), 0);
    std::uint16_t port = FreePort();
    std::string settings = PortSettings(port);
    ServerUnderTest server(settings.c_str());
    ASSERT_TRUE(server.Start({"-S"}, port)) << server.Output();

    CommandRun run = RunDiscovery({"127.0.0.1", std::to_string(port), "3000"}, server.folder());
    EXPECT_EQ(run.exitCode, 0) << run.output;

    // The same identity as a master reads it over TCP.
    SocketHandle master = ConnectTo(port);
    ASSERT_NE(master, 0u);
    std::string reply = Exchange(master, Frame(1, 127, 0, 0), 176);
    CloseSocket(master);
    ASSERT_EQ(reply.size(), 176u);
    unsigned memory = static_cast<std::uint8_t>(reply[168]) | (static_cast<std::uint8_t>(reply[169]) << 8);
    std::string expected = "service at 127.0.0.1 (answered from port ";
    EXPECT_NE(run.output.find(expected), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find(expected + std::to_string(port) + ")"), std::string::npos)
        << "answered from the listening port";
    const std::vector<std::string> lines = {
        "  local address: " + Field(reply, 8) + "\n",
        "  host name    : " + Field(reply, 40) + "\n",
        "  domain       : " + Field(reply, 72) + "\n",
        "  OS edition   : " + Field(reply, 104) + "\n",
        "  CPU brand    : " + Field(reply, 136) + "\n",
        "  memory       : " + std::to_string(memory) + " MB\n",
        "1 service answered\n",
    };
    for (const std::string& line : lines) {
        EXPECT_NE(run.output.find(line), std::string::npos) << line << "in:\n" << run.output;
    }
}

TEST(DiscoveryProcess, CommandReportsNoAnswerAndBadArguments) {
    ASSERT_EQ(StartSockets(), 0);
    std::string folder = fs::temp_directory_path().string();
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        const char* text;
    };
    const Case cases[] = {
        {{"127.0.0.1", std::to_string(FreePort()), "300"}, 1, "0 services answered"},
        {{"127.0.0.1", "5111", "300", "more"}, 2, "usage: tesk_discover"},
        {{"localhost"}, 2, "usage: tesk_discover"},
        {{"127.0.0.1", "70000"}, 2, "usage: tesk_discover"},
    };
    for (const Case& c : cases) {
        CommandRun run = RunDiscovery(c.args, folder);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.output;
        EXPECT_NE(run.output.find(c.text), std::string::npos) << run.output;
    }
}

// A responder played by the test: before its answer comes a datagram too long for any
// answer; after it, the same answer again, an answer to another request, and an answer
// from another address than the one asked. Its texts carry line ends and an escape
// sequence.
TEST(DiscoveryProcess, CommandCountsOnlyAnswersToItsRequestOncePerServiceAndMasksTheirTexts) {
    ASSERT_EQ(StartSockets(), 0);
    SocketHandle responder = OpenUdpSocket();
    SocketHandle elsewhere = OpenUdpSocket();
    ASSERT_EQ(BindSocket(responder, {kLoopback, 0}), 0);
    ASSERT_EQ(BindSocket(elsewhere, {0x7F000002, 0}), 0);  // 127.0.0.2
    Ipv4Endpoint bound{};
    ASSERT_EQ(LocalEndpoint(responder, &bound), 0);

    std::string folder = fs::temp_directory_path().string();
    std::string outputFile = folder + "/discover_" + std::to_string(bound.port) + ".txt";
    ChildProcess child;
    ASSERT_TRUE(LaunchChild(ToolCommand("tesk_discover"), {"127.0.0.1", std::to_string(bound.port), "1500"},
                            folder, outputFile, &child));
    ASSERT_EQ(WaitForReadable(responder, 20000), 1) << "no request came";
    char request[64];
    Ipv4Endpoint tool{};
    int error = 0;
    ASSERT_EQ(ReceiveFromSocket(responder, request, sizeof(request), &tool, &error), 12) << error;
    auto reply = [&](int transactionOffset, const std::string& name) {
        std::string bytes(176, '\0');
        int transaction = (static_cast<unsigned char>(request[0]) << 8 | static_cast<unsigned char>(request[1])) +
                          transactionOffset;
        bytes[0] = static_cast<char>(transaction >> 8);
        bytes[1] = static_cast<char>(transaction & 0xFF);
        bytes[5] = static_cast<char>(170);
        bytes[6] = 1;
        bytes[7] = 127;
        bytes.replace(40, name.size(), name);
        return bytes;
    };
    auto send = [&](SocketHandle from, const std::string& bytes) {
        int failure = 0;
        EXPECT_EQ(SendToSocket(from, bytes.data(), bytes.size(), tool, &failure), static_cast<int>(bytes.size()));
    };
    send(responder, std::string(1000, 'x'));
    std::this_thread::sleep_for(200ms);
    send(responder, reply(0, "evil\r\nservice at 6.6.6.6\x1b[2J"));
    send(responder, reply(0, "evil again"));
    send(responder, reply(1, "stale"));
    send(elsewhere, reply(0, "not asked"));
    CommandRun run = FinishCommand(outputFile, child);
    CloseSocket(responder);
    CloseSocket(elsewhere);
    std::error_code ignored;
    fs::remove(outputFile, ignored);

    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_NE(run.output.find("  host name    : evil??service at 6.6.6.6?[2J\n"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("\n1 service answered\n"), std::string::npos) << run.output;
    for (const char* absent : {"\nservice at 6.6.6.6", "\x1b", "again", "stale", "not asked", "127.0.0.2"}) {
        EXPECT_EQ(run.output.find(absent), std::string::npos) << absent << " in:\n" << run.output;
    }
}

// The first attempt comes in the eleventh pass of 900 ms; the data center then reads
// registers over the service's own connection.
TEST(DataCenterProcess, FirstAnnouncementAboutNineSecondsAfterStart) {
    ASSERT_EQ(StartSockets(), 0);
    Ipv4Endpoint centerAddress{};
    SocketHandle center = ListenOnLoopback(4, &centerAddress);
    ASSERT_NE(center, 0u);

    std::uint16_t port = FreePort();
    std::string settings = PortSettings(port) + "[DataCenter]\nIP=127.0.0.1\nPORT=" +
                           std::to_string(centerAddress.port) + "\nSend_Freq=300\n";
    ServerUnderTest server(settings.c_str());
    ASSERT_TRUE(server.Start({"-S"}, port)) << server.Output();

    EXPECT_EQ(WaitForReadable(center, 5000), 0) << "connected before its countdown ran out";
    SocketHandle link = AcceptWithin(center, 15000, 5000);
    ASSERT_NE(link, 0u) << "no connection";

    std::string announcement = ReceiveBytes(link, 70);
    ASSERT_EQ(announcement.size(), 70u);
    EXPECT_EQ(announcement.substr(0, 8), std::string("\0\0\0\0\0\x40\x01\x7E", 8));
    std::string name = Field(announcement, 8);
    EXPECT_LT(name.size(), 32u);
    EXPECT_EQ(announcement.substr(8 + name.size()), std::string(62 - name.size(), '\0'));

    std::string identify = Exchange(link, Frame(1, 127, 0, 0), 176);
    ASSERT_EQ(identify.size(), 176u);
    EXPECT_EQ(Field(identify, 40), name) << "the announced name is the published host name";
    EXPECT_EQ(Exchange(link, Frame(2, 6, 700, 0x1357), 12), Frame(2, 6, 700, 0x1357));
    EXPECT_EQ(Exchange(link, Frame(3, 3, 700, 1), 11), std::string("\0\3\0\0\0\5\1\3\2\x13\x57", 11));
    EXPECT_EQ(WaitForReadable(center, 0), 0) << "a second connection";
    CloseSocket(link);
    CloseSocket(center);
}

}  // namespace
