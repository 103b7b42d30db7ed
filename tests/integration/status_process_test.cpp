// The status command against the real executable (with the scripted board library
// beside it), against masters played by the test, and with bad arguments.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "json_reader.h"
#include "platform/process_info.h"
#include "server_under_test.h"
#include "tool_command.h"

namespace {

namespace fs = std::filesystem;

// A quote and backslashes, which the JSON output has to escape.
const std::string kDescription = "Line \"7\" C:\\Temp\\";
const std::string kLocation = "Hall 3";

CommandRun RunStatus(const std::vector<std::string>& args, const std::string& folder) {
    return RunTool("tesk_status", args, folder);
}

// "label : value" lines of the text output, by label.
std::map<std::string, std::string> Lines(const std::string& output) {
    std::map<std::string, std::string> lines;
    std::istringstream in(output);
    std::string line;
    while (std::getline(in, line)) {
        std::size_t colon = line.find(" : ");
        if (colon == std::string::npos) continue;
        std::string label = line.substr(0, colon);
        label.erase(label.find_last_not_of(' ') + 1);
        lines[label] = line.substr(colon + 3);
    }
    return lines;
}

// Registers first .. first + count - 1 as their bytes, high byte first.
std::string ReadBytes(SocketHandle master, std::uint16_t first, std::uint16_t count) {
    std::string reply = Exchange(master, Frame(first, 3, first, count), 9 + 2u * count);
    return reply.size() == 9 + 2u * count ? reply.substr(9) : "";
}

class StatusProcess : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_EQ(StartSockets(), 0); }
};

}  // namespace

TEST_F(StatusProcess, TextAndJsonShowWhatTheServicePublishes) {
    std::uint16_t port = FreePort();
    std::string settings = "[SYSTEM]\nPort=" + std::to_string(port) + "\nDESC=" + kDescription +
                           "\nLocation=" + kLocation + "\n";
    ServerUnderTest server(settings.c_str(), "scripted");
    ASSERT_TRUE(server.Start({"-S"}, port)) << server.Output();

    CommandRun text = RunStatus({"127.0.0.1", std::to_string(port)}, server.folder());
    CommandRun json = RunStatus({"--json", "127.0.0.1", std::to_string(port)}, server.folder());
    ASSERT_EQ(text.exitCode, 0) << text.output;
    ASSERT_EQ(json.exitCode, 0) << json.output;

    // What a master reads for itself: the identify reply and the published texts.
    SocketHandle master = ConnectTo(port);
    ASSERT_NE(master, 0u);
    std::string identify = Exchange(master, Frame(1, 127, 0, 0), 176);
    std::string texts = ReadBytes(master, 110, 96);  // host name to location
    CloseSocket(master);
    ASSERT_EQ(identify.size(), 176u);
    ASSERT_EQ(texts.size(), 192u);
    const std::string host = Field(identify, 40), domain = Field(identify, 72),
                      edition = Field(identify, 104), brand = Field(identify, 136);
    const unsigned memory = static_cast<std::uint8_t>(identify[168]) |
                            static_cast<std::uint8_t>(identify[169]) << 8;
    ASSERT_EQ(Field(texts, 128), kDescription) << "as the service publishes it";
    ASSERT_EQ(Field(texts, 160), kLocation);

    // Texts, the identify reply's values and the scripted board library's answers.
    struct Expected {
        const char* label;
        const char* key;
        std::string text;  // in the text output
        JsonValue::Type type;
        std::string json;
    };
    auto shown = [](const std::string& s) { return s.empty() ? std::string("(empty)") : s; };
    const auto S = JsonValue::String, N = JsonValue::Number, Null = JsonValue::Null;
    const Expected expected[] = {
        {"host name", "host_name", shown(host), S, host},
        {"domain name", "domain_name", shown(domain), S, domain},
        {"OS edition", "os_edition", shown(edition), S, edition},
        {"CPU brand", "cpu_brand", shown(brand), S, brand},
        {"description", "description", kDescription, S, kDescription},
        {"location", "location", kLocation, S, kLocation},
        {"local address", "local_address", "127.0.0.1", S, "127.0.0.1"},
        {"memory total", "memory_total_mb", std::to_string(memory) + " MB", N, std::to_string(memory)},
        {"identification marker", "identification_marker", "1", N, "1"},
        {"board value 1 (chassis type)", "board_chassis_type", "3", N, "3"},
        {"board value 0 (SMBIOS version)", "board_smbios_version", "3.4", S, "3.4"},
        {"board value 2 (monitor count)", "board_monitor_count", "18", N, "18"},
        {"board name", "board_name", "Exactly Twenty Chars", S, "Exactly Twenty Chars"},
        {"board PnP id", "board_pnp_id", "9029", N, "9029"},
        {"board driver version", "board_driver_version", "1.2", S, "1.2"},
        {"board firmware version", "board_firmware_version", "not available", Null, ""},
        {"board manufacturer", "board_manufacturer", "Scripted Board Maker", S, "Scripted Board Maker"},
        {"board serial number", "board_serial", "SN-0123456789-ABCDEF", S, "SN-0123456789-ABCDEF"},
        {"board hardware revision", "board_hw_revision", "(empty)", S, ""},
        {"monitor 0x20000 temperature 1", "monitor_temperature_1_c", "58 C", N, "58"},
        {"monitor 0x20001 temperature 2", "monitor_temperature_2_c", "-5 C", N, "-5"},
        {"monitor 0x21008 voltage 9", "monitor_voltage_9_mv", "not available", Null, ""},
        {"monitor 0x2100C voltage 13", "monitor_voltage_13_mv", "4464 mV", N, "4464"},
        {"monitor 0x22000 fan 1", "monitor_fan_1_rpm", "2400 RPM", N, "2400"},
        {"monitor 0x2100B voltage 12", "monitor_voltage_12_mv", "950 mV", N, "950"},
    };
    std::map<std::string, std::string> lines = Lines(text.output);
    JsonMembers members;
    JsonReader reader(json.output);
    ASSERT_TRUE(reader.ReadObject(&members)) << reader.error() << " in:\n" << json.output;
    for (const Expected& e : expected) {
        EXPECT_EQ(lines[e.label], e.text) << e.label << " in:\n" << text.output;
        const JsonValue* value = FindMember(members, e.key);
        ASSERT_NE(value, nullptr) << e.key;
        EXPECT_EQ(value->type, e.type) << e.key;
        if (e.type != Null) {
            EXPECT_EQ(value->text, e.json) << e.key;
        }
    }

    // Readings that move: their form, in both outputs.
    const std::regex dateTime("20[0-9]{2}-[01][0-9]-[0-3][0-9] [0-2][0-9]:[0-5][0-9]:[0-5][0-9]");
    EXPECT_TRUE(std::regex_match(lines["date and time"], dateTime)) << lines["date and time"];
    const JsonValue* when = FindMember(members, "date_time");
    ASSERT_NE(when, nullptr);
    EXPECT_TRUE(std::regex_match(when->text, dateTime)) << when->text;
    const std::regex percent("[0-9]{1,3} %|not available");
    for (const char* label : {"memory load", "CPU load", "network load adapter 1", "network load adapter 4"}) {
        EXPECT_TRUE(std::regex_match(lines[label], percent)) << label << ": " << lines[label];
    }
    for (const char* key : {"cpu_load_percent", "memory_available_mb", "heartbeat", "sample_count",
                            "network_load_1_percent", "network_load_2_percent"}) {
        const JsonValue* value = FindMember(members, key);
        ASSERT_NE(value, nullptr) << key;
        EXPECT_EQ(value->type, N) << key;
    }
    for (const char* key : {"memory_load_percent", "package_temperature_c"}) {
        const JsonValue* value = FindMember(members, key);
        ASSERT_NE(value, nullptr) << key;
        EXPECT_TRUE(value->type == N || value->type == Null) << key;
    }
    // One line per field, one member per field.
    EXPECT_EQ(lines.size(), members.size()) << text.output;
    EXPECT_EQ(static_cast<std::size_t>(std::count(text.output.begin(), text.output.end(), '\n')),
              members.size())
        << text.output;
}

TEST_F(StatusProcess, BadArgumentsAndServicesThatDoNotAnswer) {
    std::string folder = fs::temp_directory_path().string();
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        const char* text;
    };
    const Case cases[] = {
        {{}, 2, "usage: tesk_status"},
        {{"localhost"}, 2, "usage: tesk_status"},
        {{"127.0.0.1", "70000"}, 2, "usage: tesk_status"},
        {{"127.0.0.1", "0"}, 2, "usage: tesk_status"},
        {{"127.0.0.1", "5111x"}, 2, "usage: tesk_status"},
        {{"127.0.0.1", "5111", "3000"}, 2, "usage: tesk_status"},
        {{"--xml", "127.0.0.1"}, 2, "usage: tesk_status"},
        {{"127.0.0.1", std::to_string(FreePort())}, 1, "tesk_status: no connection to 127.0.0.1"},
        {{"--json", "127.0.0.1", std::to_string(FreePort())}, 1, "tesk_status: no connection"},
    };
    for (const Case& c : cases) {
        CommandRun run = RunStatus(c.args, folder);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.output;
        EXPECT_NE(run.output.find(c.text), std::string::npos) << run.output;
        EXPECT_EQ(run.output.find(" : "), std::string::npos) << "no fields printed:\n" << run.output;
    }
}

// Services played by the test: one refuses the read with an exception reply, one
// accepts the connection and never answers, one sends its reply a byte a second, each
// byte long before the reply's time is up.
TEST_F(StatusProcess, ExceptionReplySilenceOrADripEndsWithExitCode1) {
    enum class Answer { kException, kNone, kDrip };
    struct Case {
        const char* name;
        Answer answer;
        const char* text;
    };
    const Case cases[] = {
        {"exception reply", Answer::kException, "refused the read of holding registers (exception code 2)"},
        {"silence", Answer::kNone, "no reply within 3 s"},
        {"drip", Answer::kDrip, "no reply within 3 s"},
    };
    std::string folder = fs::temp_directory_path().string();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Ipv4Endpoint bound{};
        SocketHandle listener = ListenOnLoopback(4, &bound);
        ASSERT_NE(listener, 0u);

        std::string outputFile = folder + "/status_" + std::to_string(bound.port) + ".txt";
        ChildProcess child;
        ASSERT_TRUE(LaunchChild(ToolCommand("tesk_status"), {"127.0.0.1", std::to_string(bound.port)}, folder,
                                outputFile, &child));
        SocketHandle link = AcceptWithin(listener, 20000, 20000);
        ASSERT_NE(link, 0u) << "the command did not connect";
        std::string request = ReceiveBytes(link, 12);
        ASSERT_EQ(request.size(), 12u);
        EXPECT_EQ(request.substr(2), std::string("\0\0\0\x06\x01\x03\0\0\0\x7D", 10))
            << "registers 0-124 first";
        const std::string refusal = request.substr(0, 4) + std::string("\0\x03\x01\x83\x02", 5);
        if (c.answer == Answer::kException) {
            EXPECT_TRUE(SendAll(link, refusal));
        } else if (c.answer == Answer::kDrip) {
            // Until the command has gone: a send then fails or goes nowhere.
            for (char byte : refusal) {
                if (!SendAll(link, std::string(1, byte))) break;
                std::this_thread::sleep_for(std::chrono::milliseconds(1000));
            }
        }
        CommandRun run = FinishCommand(outputFile, child);
        CloseSocket(link);
        CloseSocket(listener);
        std::error_code ignored;
        fs::remove(outputFile, ignored);
        EXPECT_EQ(run.exitCode, 1) << run.output;
        EXPECT_NE(run.output.find(c.text), std::string::npos) << run.output;
    }
}

// A listener whose queue is full lets the command's connection attempts go unanswered,
// as an unreachable host does; without a time-out of its own the command would wait for
// the system's, which is far longer than the 20 s allowed here.
TEST_F(StatusProcess, ConnectionThatIsNeverAnsweredIsGivenUp) {
    Ipv4Endpoint bound{};
    SocketHandle listener = ListenOnLoopback(0, &bound);
    ASSERT_NE(listener, 0u);
    SocketHandle filler = OpenTcpSocket();
    ASSERT_EQ(ConnectSocket(filler, {kLoopback, bound.port}), 0) << "the one place in the queue";

    CommandRun run = RunStatus({"127.0.0.1", std::to_string(bound.port)}, fs::temp_directory_path().string());
    CloseSocket(filler);
    CloseSocket(listener);
    EXPECT_EQ(run.exitCode, 1) << run.output;
    EXPECT_NE(run.output.find("tesk_status: no connection to 127.0.0.1 port " + std::to_string(bound.port) +
                              " (no answer within 3 s)"),
              std::string::npos)
        << run.output;
}
