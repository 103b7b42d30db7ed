// The real server's lines under systemd's journal: when JOURNAL_STREAM names standard
// error, the operator's lines carry their priorities there, and a flood is held back.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "loopback_helpers.h"
#include "server_under_test.h"

namespace {

// JOURNAL_STREAM as systemd sets it, for the file at path; unset again at the end.
class JournalStreamFor {
public:
    explicit JournalStreamFor(const std::string& path) {
        std::ofstream(path, std::ios::app).close();
        struct stat info {};
        stat(path.c_str(), &info);
        setenv("JOURNAL_STREAM",
               (std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino)).c_str(), 1);
    }
    ~JournalStreamFor() { unsetenv("JOURNAL_STREAM"); }
};

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

bool HasLine(const std::string& output, const std::string& begin, const std::string& part) {
    for (const std::string& line : Lines(output)) {
        if (line.rfind(begin, 0) == 0 && line.find(part) != std::string::npos) return true;
    }
    return false;
}

// Waits up to timeoutMs for a line that begins with begin and holds part.
bool AwaitLine(const ServerUnderTest& server, const std::string& begin, const std::string& part,
               int timeoutMs) {
    for (int waited = 0; waited < timeoutMs; waited += 50) {
        if (HasLine(server.Output(), begin, part)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

std::string Settings(std::uint16_t port, std::uint16_t dataCenterPort) {
    return "[SYSTEM]\nPort=" + std::to_string(port) +
           "\n[DataCenter]\nIP=127.0.0.1\nPORT=" + std::to_string(dataCenterPort) +
           "\n[ACCESS]\nAllow=10.1.1.1\nReadOnly=maybe\n";
}

// One line of each priority: a part that cannot start (the discovery port, held here),
// a refusal, a setting not taken as written, the start-up and settings lines, a
// data-center attempt and a log line.
TEST(JournalPriorities, OperatorLinesCarryTheirPriorityOnlyWhenStandardErrorIsTheJournal) {
    enum class Stream { kStandardError, kNone, kAnotherFile };
    const struct {
        const char* name;
        Stream stream;
    } cases[] = {{"JOURNAL_STREAM is standard error", Stream::kStandardError},
                 {"no JOURNAL_STREAM", Stream::kNone},
                 {"JOURNAL_STREAM names another stream", Stream::kAnotherFile}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::uint16_t port = FreePort();
        const std::uint16_t closedPort = FreePort();
        SocketHandle heldUdp = OpenUdpSocket();
        ASSERT_EQ(BindSocket(heldUdp, {0, port}), 0);
        ServerUnderTest server(Settings(port, closedPort).c_str());
        std::unique_ptr<JournalStreamFor> journal;
        if (c.stream == Stream::kStandardError)
            journal.reset(new JournalStreamFor(server.folder() + "/output.txt"));
        if (c.stream == Stream::kAnotherFile)
            journal.reset(new JournalStreamFor(server.folder() + "/other.txt"));
        ASSERT_TRUE(server.Start({"-S"}, port)) << server.Output();
        journal.reset();
        const struct {
            const char* priority;
            std::string part;
        } expected[] = {
            {"<3>", "cannot listen on UDP port " + std::to_string(port)},
            {"<4>", "connection from 127.0.0.1 refused: not on the access list"},
            {"<4>",
             "ACCESS/ReadOnly: \"maybe\" is not 1, yes, true, on, 0, no, false or off: taken as "
             "on"},
            {"<6>", "serving Modbus TCP on port " + std::to_string(port)},
            {"<6>",
             "settings " + server.folder() + "/TESKMod.ini: TCP port " + std::to_string(port)},
            {"<6>", "data-center host 127.0.0.1:" + std::to_string(closedPort) + " not connected"},
            {"<6>", "DLL Load Error!!"},
        };
        if (c.stream == Stream::kStandardError) {
            for (const auto& line : expected) {
                EXPECT_TRUE(AwaitLine(server, line.priority, line.part, 20000))
                    << line.priority << line.part << "\n"
                    << server.Output();
            }
        } else {
            // What went to standard error before goes there as it did; nothing is ranked.
            EXPECT_TRUE(AwaitLine(server, "cannot listen on UDP port", "", 20000))
                << server.Output();
            EXPECT_TRUE(AwaitLine(server, "", "DLL Load Error!!", 20000)) << server.Output();
            for (const std::string& line : Lines(server.Output())) {
                EXPECT_NE(line.rfind("<", 0), 0u) << line;
            }
        }
        CloseSocket(heldUdp);
    }
}

// 10,000 refused connections in a few seconds: at most ten lines a window reach the
// journal, and the count held back is said once the flood is over; together they
// account for every refusal (the start's probe is one of them).
TEST(JournalPriorities, AFloodOfRefusalsGivesBoundedLinesAndTheCountHeldBack) {
    const std::uint16_t port = FreePort();
    ServerUnderTest server(Settings(port, FreePort()).c_str());
    {
        JournalStreamFor journal(server.folder() + "/output.txt");
        ASSERT_TRUE(server.Start({"-S"}, port)) << server.Output();
    }
    constexpr int kRefusals = 10000;
    const auto begin = std::chrono::steady_clock::now();
    for (int i = 0; i < kRefusals; ++i) {
        SocketHandle master = ConnectTo(port);
        ASSERT_NE(master, 0u) << i;
        CloseSocket(master);
    }
    const auto flood = std::chrono::steady_clock::now() - begin;
    const std::string refused = "<4>connection from 127.0.0.1 refused: not on the access list";
    const std::string heldBack = " more line(s) held back: connections refused by the access list";
    long lines = 0;
    unsigned long long held = 0;
    for (int waited = 0; waited < 40000 && lines + static_cast<long>(held) < kRefusals + 1;
         waited += 200) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        lines = 0;
        held = 0;
        for (const std::string& line : Lines(server.Output())) {
            if (line == refused) ++lines;
            if (line.rfind("<4>", 0) == 0 && line.find(heldBack) != std::string::npos) {
                held += std::strtoull(line.c_str() + 3, nullptr, 10);
            }
        }
    }
    EXPECT_EQ(lines + static_cast<long>(held), kRefusals + 1)
        << lines << " lines, " << held << " held back";
    // Ten a window, in the windows the flood and the probe before it touched.
    const long windows =
        static_cast<long>(std::chrono::duration_cast<std::chrono::seconds>(flood).count() / 10) + 2;
    EXPECT_LE(lines, 10 * windows);
    EXPECT_GT(held, 0u);
}

}  // namespace

namespace {

// A start-up that fails under the journal ends as it does elsewhere: the failure ranked
// as one, and the process gone with the system's code, not held at its exit by the
// journal's own thread.
TEST(JournalPriorities, AStartThatCannotListenEndsWithItsCode) {
    const std::uint16_t port = FreePort();
    SocketHandle holder = OpenTcpSocket();
    ASSERT_EQ(BindSocket(holder, {0, port}), 0);
    ASSERT_EQ(ListenSocket(holder, 1), 0);
    ServerUnderTest server(("[SYSTEM]\nPort=" + std::to_string(port) + "\n").c_str());
    int exitCode = -1;
    {
        JournalStreamFor journal(server.folder() + "/output.txt");
        ASSERT_TRUE(server.RunToEnd({"-S"}, 20000, &exitCode)) << server.Output();
    }
    EXPECT_EQ(exitCode, 98) << server.Output();
    EXPECT_TRUE(HasLine(server.Output(), "<3>", "cannot listen on TCP port " + std::to_string(port)))
        << server.Output();
    CloseSocket(holder);
}

}  // namespace
