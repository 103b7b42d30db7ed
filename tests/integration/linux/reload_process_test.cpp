// Settings reloaded by SIGHUP in a running server, in a network namespace of the test's
// own where masters connect from two addresses (127.0.0.1 and 127.0.0.2).
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "polling.h"
#include "private_network.h"
#include "server_under_test.h"

namespace {

using namespace std::chrono_literals;

// A served read of one register takes 11 bytes: 7 of header, the function code, a byte count of 2
// and the 2 data bytes. An exception takes 9, so a refused read counts as failed just as a lost
// connection does.
bool Reads(SocketHandle master) { return Exchange(master, Frame(1, 3, 500, 1), 11).size() == 11; }

// A write of register 600 from master: 12 bytes when done, the 9-byte exception 01 when
// refused.
std::string Write(SocketHandle master, std::uint16_t value) {
    // Both outcomes have at least 9 bytes, so 9 are awaited first; asking for 12 at once would
    // wait for bytes an exception never brings. Byte 7 is the function code: 6 echoes the write
    // and leaves 3 bytes to fetch, while 0x86 marks the exception, complete already.
    std::string reply = Exchange(master, Frame(2, 6, 600, value), 9);
    if (reply.size() == 9 && reply[7] == 6) reply += ReceiveBytes<std::string>(master, 3);
    return reply;
}

// The length is given because the text holds zero bytes, at which a plain C string would end.
// Transaction 2 and unit 1 answer the frame sent by Write, 0x86 is function 6 with its top bit
// set, and the last byte is exception code 01.
const std::string kRefused("\0\x02\0\0\0\x03\x01\x86\x01", 9);

class ReloadProcess : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_EQ(StartSockets(), 0); }

    // access follows directly under [SYSTEM], so keys placed before its first section header, such
    // as DESC, belong to SYSTEM. port_ must be set before the call.
    std::string Settings(const std::string& access) const {
        return "[SYSTEM]\nPort=" + std::to_string(port_) + "\n" + access;
    }
    void Rewrite(ServerUnderTest& server, const std::string& body) const {
        // The temporary stream is closed at the end of this statement, so the whole text is in the
        // file before a caller sends SIGHUP.
        std::ofstream(server.folder() + "/TESKMod.ini", std::ios::binary | std::ios::trunc) << body;
    }
    // Sends SIGHUP and waits until the output holds said count times.
    static bool HangUpAndSee(ServerUnderTest& server, const std::string& said, int count = 1) {
        if (kill(static_cast<pid_t>(server.process()), SIGHUP) != 0) return false;
        // Output gathers over the server's life, so count is the total since the start: a second
        // reload with the same message must ask for 2, or the first one's line would satisfy it at
        // once.
        return Within(10000ms, [&] { return Count(server.Output(), said) >= count; });
    }
    static int Count(const std::string& text, const std::string& part) {
        int n = 0;
        for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
        return n;
    }
    static std::string Log(const ServerUnderTest& server) {
        std::ifstream in(server.folder() + "/tesk.log", std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    // Chosen inside each test's namespace, since a port free outside says nothing about the ports
    // in there.
    std::uint16_t port_ = 0;
};

TEST_F(ReloadProcess, NarrowedListClosesOnlyTheSessionsItNoLongerAllows) {
    // An ASSERT that fails in the body leaves only the lambda. why then stays empty, so the test
    // ends as failed and is not turned into a skip.
    const std::string why = InPrivateNetwork("ip link set lo up", [this] {
        port_ = FreePort();
        ServerUnderTest server(
            Settings("DESC=hall 1\n[ACCESS]\nAllow=127.0.0.1;127.0.0.2\n").c_str());
        ASSERT_TRUE(server.Start({"-l", "tesk.log", "-S"}, port_)) << server.Output();
        SocketHandle kept = MasterFrom(kLoopback, port_);
        SocketHandle dropped = MasterFrom(kSecondLoopback, port_);
        ASSERT_TRUE(Reads(kept));
        ASSERT_TRUE(Reads(dropped));
        // Shows that the register can be written before the reload, so the later refusal can only
        // come from ReadOnly=1.
        EXPECT_EQ(Write(kept, 0x1111).size(), 12u);

        Rewrite(server, Settings("DESC=hall 2\n[ACCESS]\nAllow=127.0.0.1\nReadOnly=1\n"));
        ASSERT_TRUE(HangUpAndSee(server, "settings reloaded: Allow, ReadOnly, DESC"))
            << server.Output();
        EXPECT_TRUE(ClosedByPeer(dropped));
        SocketHandle again = MasterFrom(kSecondLoopback, port_);
        // The system may complete a connection before the server turns it away, so both no
        // connection and one that answers no read count as refused.
        EXPECT_FALSE(again != 0 && Reads(again));
        // The session from the address still allowed goes on, read-only from now on.
        EXPECT_EQ(Write(kept, 0x2222), kRefused);
        EXPECT_TRUE(Reads(kept));
        EXPECT_NE(Log(server).find("settings reloaded: Allow, ReadOnly, DESC"), std::string::npos);
        for (SocketHandle s : {kept, dropped, again}) CloseSocket(s);
    });
    // The skip stands outside the lambda because GTEST_SKIP returns from the function it is in,
    // which must be the test itself.
    if (!why.empty()) GTEST_SKIP() << why;
}

TEST_F(ReloadProcess, FilesThatCannotBeTakenKeepTheRunningSettingsAndThePortNeedsARestart) {
    const std::string why = InPrivateNetwork("ip link set lo up", [this] {
        port_ = FreePort();
        ServerUnderTest server(Settings("[ACCESS]\nAllow=127.0.0.2\n").c_str());
        ASSERT_TRUE(server.Start({"-l", "tesk.log", "-S"}, port_)) << server.Output();
        SocketHandle master = MasterFrom(kSecondLoopback, port_);
        ASSERT_TRUE(Reads(master));
        const std::string kept = "settings not reloaded, the running ones are kept: ";
        struct Case {
            std::string body;  // empty: the file is replaced by a folder
            std::string said;
        };
        // The first file has no usable address (300 is above 255, and nobody is a name) but a
        // valid ReadOnly=1, which would show in the write below if a refused file were taken in
        // part.
        const Case cases[] = {
            {Settings("[ACCESS]\nAllow=127.0.0.300;nobody\nReadOnly=1\n"),
             "ACCESS/Allow holds no address"},
            {"", "is a folder"},
        };
        const std::string path = server.folder() + "/TESKMod.ini";
        int said = 0;
        for (const Case& c : cases) {
            SCOPED_TRACE(c.said);
            // The path can be a file or a folder here, and remove_all clears either.
            std::filesystem::remove_all(path);
            if (c.body.empty()) {
                std::filesystem::create_directory(path);
            } else {
                Rewrite(server, c.body);
            }
            // Both cases print the same opening words, so the expected total grows with each: 1,
            // then 2.
            ASSERT_TRUE(HangUpAndSee(server, kept, ++said)) << server.Output();
            EXPECT_NE(server.Output().find(c.said), std::string::npos) << server.Output();
            EXPECT_NE(Log(server).find(c.said), std::string::npos);
            // Neither the list nor ReadOnly of the refused file: still served, still writable.
            EXPECT_TRUE(Reads(master));
            EXPECT_EQ(Write(master, 0x3333).size(), 12u);
        }
        // The last case left a folder under this name, and a stream cannot open a folder for
        // writing.
        std::filesystem::remove_all(path);

        const std::uint16_t other = FreePort();
        Rewrite(server,
                "[SYSTEM]\nPort=" + std::to_string(other) + "\n[ACCESS]\nAllow=127.0.0.2\n");
        const std::string restart = "SYSTEM/Port " + std::to_string(port_) + " -> " +
                                    std::to_string(other) + " needs a restart";
        ASSERT_TRUE(HangUpAndSee(server, restart)) << server.Output();
        // The list equals the one the server started with and the new port is not applied, so the
        // reload reports no change beside the restart notice.
        EXPECT_NE(server.Output().find("settings reloaded: nothing changed"), std::string::npos);
        EXPECT_TRUE(Reads(master));
        SocketHandle fresh = MasterFrom(kSecondLoopback, port_);
        EXPECT_TRUE(fresh != 0 && Reads(fresh));
        EXPECT_EQ(MasterFrom(kSecondLoopback, other), 0u);  // nobody listens there
        EXPECT_TRUE(server.StillRunning());
        CloseSocket(fresh);
        CloseSocket(master);
    });
    if (!why.empty()) GTEST_SKIP() << why;
}

// A server started without data-center hosts connects to one a reload names, and closes
// that connection once a later reload no longer names it.
TEST_F(ReloadProcess, DataCenterHostsFollowTheReloadedLists) {
    const std::string why = InPrivateNetwork("ip link set lo up", [this] {
        port_ = FreePort();
        Ipv4Endpoint center{};
        SocketHandle listener = ListenOnLoopback(4, &center);
        ASSERT_NE(listener, 0u);
        ServerUnderTest server(Settings("").c_str());
        ASSERT_TRUE(server.Start({"-S"}, port_)) << server.Output();

        Rewrite(server, Settings("[DataCenter]\nIP=127.0.0.1\nPORT=" + std::to_string(center.port) + "\n"));
        ASSERT_TRUE(HangUpAndSee(server, "settings reloaded: DataCenter")) << server.Output();
        // Bounds the wait for the server's connection, so that the accept below does not block if
        // none comes.
        ASSERT_EQ(WaitForReadable(listener, 10000), 1);
        Ipv4Endpoint peer{};
        int error = 0;
        SocketHandle link = AcceptSocket(listener, &peer, &error);
        ASSERT_NE(link, 0u) << error;
        SetReceiveTimeout(link, 5000);
        // The announcement has to be read off first, or its 70 bytes would be taken for the reply
        // to the read that follows.
        const std::string announcement = ReceiveBytes<std::string>(link, 70);
        ASSERT_EQ(announcement.size(), 70u);
        EXPECT_EQ(announcement[7], '\x7E');
        EXPECT_EQ(Exchange(link, Frame(1, 3, 500, 1), 11).size(), 11u);  // served as a master

        Rewrite(server, Settings(""));
        // The message is the same for hosts added and hosts removed, hence the second occurrence.
        ASSERT_TRUE(HangUpAndSee(server, "settings reloaded: DataCenter", 2)) << server.Output();
        EXPECT_TRUE(ClosedByPeer(link));
        CloseSocket(link);
        CloseSocket(listener);
    });
    if (!why.empty()) GTEST_SKIP() << why;
}

}  // namespace
