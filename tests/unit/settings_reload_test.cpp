// Settings read again while the server runs: what a reload names as changed, what it
// keeps, which files it refuses, and what it does to the sessions already open.
#include "server/metrics_listener.h"
#include "server/settings_reload.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "program/server_settings.h"
#include "program/settings_reread.h"
#include "quick_server.h"
#include "served_connections.h"
#include "settings_fixture.h"

namespace {

using Keys = std::vector<std::string>;

// CompareSettings sorts the differences into keys a reload puts in force and parts that wait for a
// restart. The lists are compared in order, so the order of the names is part of what is checked.
TEST(SettingsCompare, NamesEachChangedKeyAndWhatNeedsARestart) {
    struct Case {
        const char* name;
        std::function<void(ServerConfig&)> change;
        Keys applied;
        Keys needRestart;
    };
    const Case cases[] = {
        {"nothing", [](ServerConfig&) {}, {}, {}},
        {"allow",
         [](ServerConfig& c) { c.access = ParseAccessList("10.0.0.0/8", nullptr); },
         {"Allow"},
         {}},
        {"allow range",
         [](ServerConfig& c) { c.access.allowed[0].mask = 0xFFFFFF00; },
         {"Allow"},
         {}},
        {"read-only", [](ServerConfig& c) { c.requests.readOnly = true; }, {"ReadOnly"}, {}},
        {"identification and share",
         [](ServerConfig& c) {
             // Set here in the opposite order to the names expected below: the order comes from
             // CompareSettings, not from which value changed first.
             c.requests.deviceIdentification = true;
             c.maxSessionsPerAddress = 2;
         },
         {"MaxSessionsPerAddress", "DeviceIdentification"},
         {}},
        {"texts",
         [](ServerConfig& c) {
             c.description = "hall 2";
             c.location = "rack 9";
         },
         {"DESC", "Location"},
         {}},
        {"send period",
         [](ServerConfig& c) { c.dataCenters.hosts[0].sendPeriod = 7; },
         {"DataCenter"},
         {}},
        {"host gone", [](ServerConfig& c) { c.dataCenters.count = 0; }, {"DataCenter"}, {}},
        {"metrics", [](ServerConfig& c) { c.metrics.port = 9101; }, {"METRICS"}, {}},
        {"port and read-only",
         [](ServerConfig& c) {
             // One file can hold both kinds of change. ReadOnly takes effect while the port is
             // just reported, with its old and new value.
             c.listenPort = 5112;
             c.requests.readOnly = true;
         },
         {"ReadOnly"},
         {"SYSTEM/Port 5111 -> 5112"}},
        {"tls",
         [](ServerConfig& c) {
             // The port is reported with its values, but the file paths and ciphers share one
             // entry that does not say which of them changed.
             c.tls.port = 802;
             c.tls.files.certificate = "other.pem";
         },
         {},
         {"TLS/Port 0 -> 802", "TLS file paths or ciphers"}},
        {"a role's rights",
         [](ServerConfig& c) {
             c.tls.roles.listed = true;
             c.tls.roles.roles.push_back(RoleEntry{"Viewer", kRightRead});
         },
         {},
         {"ROLES"}},
    };
    // The baseline needs one allowed range and one data center host, since cases above change
    // entry 0 of each. The "allow range" case alters just the mask, from /16 to /24, so entries
    // must be compared by content and not by their number. Port 5111 in the expected texts is the
    // default of ServerConfig, not set here.
    ServerConfig running;
    running.access = ParseAccessList("10.1.0.0/16", nullptr);
    running.dataCenters.count = 1;
    running.dataCenters.hosts[0] = DataCenterHost{"10.1.0.9", 504, 300};
    running.description = "hall 1";
    for (const Case& c : cases) {
        // A fresh copy for each case keeps the changes from adding up.
        ServerConfig read = running;
        c.change(read);
        const SettingsChange change = CompareSettings(running, read);
        EXPECT_EQ(change.applied, c.applied) << c.name;
        EXPECT_EQ(change.needRestart, c.needRestart) << c.name;
    }
    EXPECT_EQ(ReloadedText(CompareSettings(running, running)),
              "settings reloaded: nothing changed");
    ServerConfig read = running;
    read.requests.readOnly = true;
    // Removing the list altogether counts as a change of Allow too.
    read.access = AccessList{};
    EXPECT_EQ(ReloadedText(CompareSettings(running, read)), "settings reloaded: Allow, ReadOnly");
}

TEST(SettingsCompare, WhatIsPutInForceKeepsThePortAndTheStartUpParts) {
    ServerConfig running;
    running.listenPort = 5111;
    // An odd value that read does not have, so finding it in the result shows that it came from
    // running.
    running.server.sendTimeout = std::chrono::milliseconds(1234);
    ServerConfig read;
    read.listenPort = 6000;
    read.requests.readOnly = true;
    read.maxSessionsPerAddress = 3;
    read.metrics.port = 9101;
    read.access = ParseAccessList("127.0.0.1", nullptr);
    const ServerConfig next = SettingsToApply(running, read);
    EXPECT_EQ(next.listenPort, 5111);
    EXPECT_EQ(next.server.sendTimeout, std::chrono::milliseconds(1234));
    EXPECT_TRUE(next.requests.readOnly);
    EXPECT_EQ(next.maxSessionsPerAddress, 3);
    EXPECT_EQ(next.metrics.port, 9101);
    EXPECT_TRUE(next.access.Allows(0x7F000001));
    EXPECT_FALSE(next.access.Allows(0x7F000002));
}

// A refused file returns false, gives a reason and leaves the output config as it was. An Allow
// list with nothing readable in it is refused, while a file without any Allow key is taken.
TEST(SettingsReread, FilesThatWouldLeaveTheServerWorseAreRefusedWhole) {
    struct Case {
        const char* name;
        std::string body;  // empty: no file at all
        bool folder;
        std::string why;  // "" when the file is taken
    };
    // Past the limit of 65535 characters named in the expected reason.
    const std::string longList(70000, '1');
    const Case cases[] = {
        {"good", "[ACCESS]\nAllow=127.0.0.1\nReadOnly=1\n[SYSTEM]\nDESC=hall 2\n", false, ""},
        {"no list", "[ACCESS]\nReadOnly=0\n", false, ""},
        {"missing", "", false, "is missing"},
        {"folder", "", true, "is a folder"},
        {"nothing readable", "[ACCESS]\nAllow=nobody;10.0.0.0/99\n", false,
         "holds no address or range"},
        {"too long", "[ACCESS]\nAllow=" + longList + "\n", false, "is longer than 65535"},
    };
    for (const Case& c : cases) {
        SettingsFixtureFile file(c.body);
        // The fixture has already made a file, so it must go first, both for the missing case and
        // to free the name for the folder.
        if (c.body.empty()) std::filesystem::remove(file.path());
        if (c.folder) std::filesystem::create_directory(file.path());
        ServerConfig running = QuickServerConfig();
        running.settingsPath = file.path();
        // Three different ports tell the outcomes apart: 1 means the output was not touched, 5111
        // that the default was taken, 6001 that running's value leaked in.
        running.listenPort = 6001;
        ServerConfig read;
        read.listenPort = 1;  // untouched unless taken
        std::string why;
        const bool taken = RereadServerSettings(running, &read, &why);
        EXPECT_EQ(taken, c.why.empty()) << c.name;
        EXPECT_NE(why.find(c.why), std::string::npos) << c.name << ": " << why;
        if (!taken) {
            EXPECT_EQ(read.listenPort, 1) << c.name;
            continue;
        }
        // Read afresh: a key the file no longer holds takes its default, not running's.
        EXPECT_EQ(read.listenPort, 5111) << c.name;
        // These do come from running: the path, by which the next reload finds the file again, and
        // the server part.
        EXPECT_EQ(read.settingsPath, running.settingsPath);
        EXPECT_EQ(read.server.watchdogTicks, running.server.watchdogTicks);
    }
    // The loop shows that the file is taken; this shows that its values arrive. It relies on the
    // good file staying first in the table.
    SettingsFixtureFile good(cases[0].body);
    ServerConfig running;
    running.settingsPath = good.path();
    ServerConfig read;
    std::string why;
    ASSERT_TRUE(RereadServerSettings(running, &read, &why));
    EXPECT_TRUE(read.requests.readOnly);
    EXPECT_EQ(read.description, "hall 2");
    EXPECT_TRUE(read.access.Allows(0x7F000001));
    EXPECT_FALSE(read.access.Allows(0x7F000002));
}

// A server in this process whose settings file the test rewrites; it lives as long as the
// process, as the threads serving its connections may.
ServerState& ReloadingServer(const std::string& name, const std::string& body) {
    // The name becomes part of the file name, so each test needs its own or two servers would
    // share one file.
    const std::string path =
        (std::filesystem::temp_directory_path() / ("tesk_reload_" + name + ".ini")).string();
    // The unnamed stream closes at the end of the statement, so the text is on file before it is
    // read below.
    std::ofstream(path, std::ios::binary) << body;
    ServerConfig config = QuickServerConfig();
    config.settingsPath = path;
    config.rereadSettings = RereadServerSettings;
    ReadServerSettings(path.c_str(), config);
    // The vector itself is allocated and never deleted, because a plain static would be destroyed
    // at exit while serving threads may still run. It holds pointers, so a growing vector does not
    // move the servers that earlier references point to.
    static auto* kept = new std::vector<ServerState*>();
    kept->push_back(new ServerState(config));
    return *kept->back();
}

// Replaces the whole file and closes it before returning, so a reload called next from the same
// thread reads the new text complete.
void Rewrite(ServerState& server, const std::string& body) {
    std::ofstream(server.config.settingsPath, std::ios::binary | std::ios::trunc) << body;
}

using RealTimeSettingsReload = ServedConnections;

// A write of holding register 600: its reply, or the exception reply (9 bytes) when refused.
std::string WriteHolding(SocketHandle client, std::uint16_t value, std::size_t replySize = 12) {
    // Function 6 writes one register, and its normal reply echoes the request: a 7-byte header and
    // 5 bytes, 12 in all.
    return Exchange(client, Frame(9, 6, 600, value), replySize);
}

std::uint16_t ReadHolding(SocketHandle client) {
    const std::string reply = Exchange(client, Frame(8, 3, 600, 1), 11);
    // A failed read also gives 0, so the tests write values other than 0 to tell the two apart.
    if (reply.size() != 11) return 0;
    // The value follows the header, function and byte count, high byte first: 0x11 and 0x11 give
    // 0x1111. Without the casts to an unsigned byte, one from 0x80 up could turn negative and
    // spoil the result.
    return static_cast<std::uint16_t>(static_cast<std::uint8_t>(reply[9]) << 8 |
                                      static_cast<std::uint8_t>(reply[10]));
}

// Transaction 9, length 3, unit 1, then function 6 with its top bit set (0x86) and exception code
// 1. The length 9 must be given, since the text starts with a zero byte and would otherwise end
// there.
const std::string kWriteRefused("\0\x09\0\0\0\x03\x01\x86\x01", 9);

TEST_F(RealTimeSettingsReload, AnAddressTakenOffTheListIsClosedAndTheOtherKeepsItsSession) {
    ServerState& server = ReloadingServer("allow", "[ACCESS]\nAllow=127.0.0.1;127.0.0.2\n");
    bool served = false;
    SocketHandle kept = ConnectTo(server, &served, nullptr, kLoopback);
    ASSERT_TRUE(served);
    SocketHandle dropped = ConnectTo(server, &served, nullptr, kSecondLoopback);
    ASSERT_TRUE(served);
    // Leaves 0x1111 in the register, which the read after the refused write must find again.
    EXPECT_EQ(WriteHolding(kept, 0x1111).size(), 12u);
    // Shows the second session working before the reload, so its closing can be put down to the
    // changed list.
    EXPECT_EQ(Ask(dropped).size(), 11u);

    Rewrite(server, "[ACCESS]\nAllow=127.0.0.1\nReadOnly=1\n");
    ASSERT_TRUE(ReloadSettings(server));
    EXPECT_TRUE(ClosedByPeer(dropped));
    // The same session goes on, now read-only: its write is refused and changes nothing.
    EXPECT_EQ(WriteHolding(kept, 0x2222, kWriteRefused.size()), kWriteRefused);
    EXPECT_EQ(ReadHolding(kept), 0x1111);
    // A new master from the address taken off is refused.
    ConnectTo(server, &served, nullptr, kSecondLoopback);
    EXPECT_FALSE(served);
}

TEST_F(RealTimeSettingsReload, AFileThatCannotBeTakenKeepsTheRunningSettings) {
    ServerState& server =
        ReloadingServer("broken", "[ACCESS]\nAllow=127.0.0.1;127.0.0.2\nReadOnly=0\n");
    bool served = false;
    SocketHandle second = ConnectTo(server, &served, nullptr, kSecondLoopback);
    ASSERT_TRUE(served);
    // Kept to show that a refused reload leaves the very settings in force that were there before.
    const auto before = server.settings.Current();
    // Both files also ask for ReadOnly=1, so if one were applied in part, the write at the end
    // would be refused.
    for (const char* body :
         {"[ACCESS]\nAllow=nothing/99\nReadOnly=1\n", "[ACCESS]\nAllow=300.1.1.1\nReadOnly=1\n"}) {
        Rewrite(server, body);
        EXPECT_FALSE(ReloadSettings(server)) << body;
        EXPECT_EQ(server.settings.Current(), before) << body;
    }
    std::filesystem::remove(server.config.settingsPath);
    EXPECT_FALSE(ReloadSettings(server));
    EXPECT_EQ(server.settings.Current(), before);
    // Nothing of the refused files was applied: the session goes on and may still write.
    EXPECT_EQ(WriteHolding(second, 0x3333).size(), 12u);
    EXPECT_EQ(ReadHolding(second), 0x3333);
}

// Reloads that switch ReadOnly back and forth while a master keeps asking: every request
// is answered whole, with one snapshot or the other (the thread sanitizer watches the swap).
TEST_F(RealTimeSettingsReload, SwapsWhileASessionServes) {
    ServerState& server = ReloadingServer("swap", "[ACCESS]\nReadOnly=0\n");
    bool served = false;
    SocketHandle master = ConnectTo(server, &served);
    ASSERT_TRUE(served);
    std::atomic<bool> done{false};
    // Between this start and the join no ASSERT may stand: it would leave the test with the thread
    // still joinable, which ends the process.
    std::thread reloads([&] {
        for (int i = 0; !done.load(); ++i) {
            // Starts with ReadOnly=1, the opposite of the running settings, so the first reload
            // already changes something.
            Rewrite(server, i % 2 == 0 ? "[ACCESS]\nReadOnly=1\n" : "[ACCESS]\nReadOnly=0\n");
            ReloadSettings(server);
        }
    });
    int answered = 0;
    // Counts complete 11-byte replies; an exception reply has 9 bytes and would not count.
    for (int i = 0; i < 200; ++i) answered += Ask(master).size() == 11u ? 1 : 0;
    // The thread uses locals of this test by reference, so it is stopped and joined before they
    // go.
    done.store(true);
    reloads.join();
    EXPECT_EQ(answered, 200);
}

}  // namespace

namespace {

// True when something accepts connections on the loopback port.
bool Listens(std::uint16_t port) {
    // The probe is a real connection that the endpoint gets to see, closed again at once without a
    // request.
    SocketHandle s = OpenTcpSocket();
    const bool connected = ConnectSocket(s, {kLoopback, port}) == 0;
    CloseSocket(s);
    return connected;
}

// The metrics endpoint, whose port and access list are copies of its own, is started again
// on a reload that changes them, and only then.
TEST(RealTimeMetricsReload, TheEndpointMovesToTheReloadedPort) {
    ASSERT_EQ(StartSockets(), 0);
    const std::uint16_t first = FreePort();
    ServerState& server =
        ReloadingServer("metrics", "[METRICS]\nPort=" + std::to_string(first) + "\n");
    ASSERT_TRUE(StartMetricsEndpoint(server));
    ASSERT_TRUE(Listens(first));
    // A scraper connected but still to send its request: a restart would close it.
    SocketHandle waiting = OpenTcpSocket();
    ASSERT_EQ(ConnectSocket(waiting, {kLoopback, first}), 0);
    SetReceiveTimeout(waiting, 5000);

    // DESC changes but the metrics settings do not, so the reload has something to apply and still
    // must leave the endpoint alone.
    Rewrite(server, "[METRICS]\nPort=" + std::to_string(first) + "\n[SYSTEM]\nDESC=x\n");
    ASSERT_TRUE(ReloadSettings(server));
    // A closed connection would become readable to report its end, so 0 after 200 ms means that it
    // is still open.
    EXPECT_EQ(WaitForReadable(waiting, 200), 0);  // unchanged settings: not restarted

    // Asked for while the endpoint still holds the first port, which keeps the two ports apart.
    const std::uint16_t second = FreePort();
    Rewrite(server, "[METRICS]\nPort=" + std::to_string(second) + "\n");
    ASSERT_TRUE(ReloadSettings(server));
    // The restart drops the scraper that the earlier reload spared, and the old port no longer
    // accepts connections.
    EXPECT_TRUE(ClosedByPeer(waiting));
    CloseSocket(waiting);
    EXPECT_TRUE(Listens(second));
    EXPECT_FALSE(Listens(first));

    // Port 0 turns the endpoint off: the reload stops it and leaves the server's pointer null.
    Rewrite(server, "[METRICS]\nPort=0\n");
    ASSERT_TRUE(ReloadSettings(server));
    EXPECT_EQ(server.metrics, nullptr);
    EXPECT_FALSE(Listens(second));
}

}  // namespace
