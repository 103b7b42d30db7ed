// The register map as a master reads it from the real executable, with the scripted
// board library beside it.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "debug_screen_probe.h"
#include "measure/cpu_info.h"
#include "measure/host_description.h"
#include "platform/local_time.h"
#include "register_text.h"
#include "server_under_test.h"

namespace {

using namespace std::chrono_literals;

const std::string kDescription40 = "Furnace line 2, north hall, cabinet 7 B";  // 39
const std::string kLocation = "Hall 3";

// Registers start to start + count - 1 read with function code 3; empty on failure.
std::vector<std::uint16_t> ReadHolding(SocketHandle master, std::uint16_t start, std::uint16_t count) {
    std::string reply = Exchange(master, Frame(start, 3, start, count), 9 + 2u * count);
    std::vector<std::uint16_t> values;
    if (reply.size() != 9 + 2u * count || static_cast<std::uint8_t>(reply[7]) != 3) return values;
    for (std::size_t i = 0; i < count; ++i) {
        values.push_back(static_cast<std::uint16_t>(static_cast<std::uint8_t>(reply[9 + 2 * i]) << 8 |
                                                    static_cast<std::uint8_t>(reply[10 + 2 * i])));
    }
    return values;
}

// Registers 0-355 in three reads.
std::vector<std::uint16_t> ReadMap(SocketHandle master) {
    std::vector<std::uint16_t> map;
    for (auto [start, count] : {std::pair<int, int>{0, 125}, {125, 125}, {250, 106}}) {
        std::vector<std::uint16_t> part =
            ReadHolding(master, static_cast<std::uint16_t>(start), static_cast<std::uint16_t>(count));
        if (part.size() != static_cast<std::size_t>(count)) return {};
        map.insert(map.end(), part.begin(), part.end());
    }
    return map;
}

// The bytes of a run of registers, high byte first.
std::string Bytes(const std::vector<std::uint16_t>& map, std::size_t first, std::size_t count) {
    std::string bytes;
    for (std::size_t r = first; r < first + count; ++r) {
        bytes += static_cast<char>(map[r] >> 8);
        bytes += static_cast<char>(map[r] & 0xFF);
    }
    return bytes;
}

int SecondOfDay(std::uint16_t dayHour, std::uint16_t minuteSecond) {
    return (dayHour & 0xFF) * 3600 + (minuteSecond >> 8) * 60 + (minuteSecond & 0xFF);
}

class PublishedMap : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_EQ(StartSockets(), 0); }

    // script: the scripted library's answers; nullptr uses its built-in answers.
    void StartServer(const char* script = nullptr) {
        port_ = FreePort();
        settings_ = "[SYSTEM]\nPort=" + std::to_string(port_) + "\nDESC=" + kDescription40 +
                    "\nLocation=" + kLocation + "\n";
        server_ = std::make_unique<ServerUnderTest>(settings_.c_str(), "scripted");
        if (script != nullptr) WriteScript(script);
        ASSERT_TRUE(server_->Start({"-S"}, port_)) << server_->Output();
        master_ = ConnectTo(port_);
        ASSERT_NE(master_, 0u);
    }

    void WriteScript(const char* script) {
        std::ofstream(std::filesystem::path(server_->folder()) / "Tesk4.script", std::ios::binary)
            << script;
    }

    void TearDown() override {
        if (master_ != 0) CloseSocket(master_);
    }

    std::string Identify() { return Exchange(master_, Frame(77, 127, 0, 0), 176); }

    std::uint16_t port_ = 0;
    std::string settings_;
    std::unique_ptr<ServerUnderTest> server_;
    SocketHandle master_ = 0;
};

struct FieldCase {
    const char* name;
    std::size_t first, registers;
    std::string bytes;
};

std::string Value(std::uint16_t v) { return {static_cast<char>(v >> 8), static_cast<char>(v & 0xFF)}; }

}  // namespace

TEST_F(PublishedMap, ReadsOfTheWholeMapMatchIt) {
    StartServer();
    LocalTime before = GetLocalTimeNow();
    std::vector<std::uint16_t> map = ReadMap(master_);
    LocalTime after = GetLocalTimeNow();
    ASSERT_EQ(map.size(), 356u);

    char host[kHostTextSize] = {};
    char domain[kHostTextSize] = {};
    ASSERT_TRUE(GetHostAndDomain(host, domain));
    char edition[kHostTextSize] = {};
    bool haveEdition = GetOsEditionText(edition);
    std::uint32_t totalMb = 0, availableMb = 0;
    ASSERT_TRUE(GetMemoryMb(&totalMb, &availableMb));

    const FieldCase identity[] = {
        {"marker", 0, 1, Value(1)},
        {"local address", 11, 16, Padded("127.0.0.1", 16)},
        {"total memory", 102, 1, Value(static_cast<std::uint16_t>(totalMb))},
        {"host name", 110, 16, Padded(host, 16)},
        {"domain", 126, 16, Padded(domain, 16)},
        {"edition", 142, 16, Padded(haveEdition ? edition : "", 16)},
        {"brand", 158, 16, Padded(CpuInfo.brand, 16)},
        {"description: its first 31 characters", 174, 16, Padded(kDescription40.substr(0, 31), 16)},
        {"location", 190, 16, Padded(kLocation, 16)},
    };
    // The scripted library's built-in answers.
    const FieldCase board[] = {
        {"value 1", 206, 10, Padded(Value(3), 10)},
        {"board value 0", 216, 10, Padded(Value(0x0304), 10)},
        {"value 2", 226, 10, Padded(Value(18), 10)},
        {"name: exactly 20", 236, 10, "Exactly Twenty Chars"},
        {"pnp id above 65535", 246, 10, Padded(Value(0x2345), 10)},
        {"platform revision", 256, 10, Padded(Value(2), 10)},
        {"driver version", 266, 10, Padded(Value(0x0102), 10)},
        {"library version", 276, 10, Padded(Value(0x0100), 10)},
        {"firmware version fails", 286, 10, Padded(Value(0xFFFF), 10)},
        {"manufacturer: cut to 20", 296, 10, "Scripted Board Maker"},
        {"revision", 306, 10, Padded("Rev A", 10)},
        {"serial of 25: its first 20", 316, 10, "SN-0123456789-ABCDEF"},
        {"bios revision", 326, 10, Padded("BIOS 2.1", 10)},
        {"hardware revision fails", 336, 10, Padded("", 10)},
        {"platform type", 346, 10, Padded("Test Rack", 10)},
        {"monitor 30-42", 30, 13,
         Value(58) + Value(0xFFFB) + Value(40) + Value(3300) + Value(0xFFFF) + Value(1200) +
             Value(1800) + Value(2500) + Value(1050) + Value(3000) + Value(950) + Value(2400) +
             Value(0)},
        {"never written 43-49", 43, 7, Padded("", 7)},
        {"monitor 50-54", 50, 5,
         Value(5000) + Value(12000) + Value(900) + Value(1500) + Value(70000 & 0xFFFF)},
        {"sessions: this master's own, none closed or refused", 27, 3, Value(1) + Value(0) + Value(0)},
        {"never written 55-99", 55, 45, Padded("", 45)},
        {"never written 101", 101, 1, Value(0)},
        {"never written 103-109", 103, 7, Padded("", 7)},
    };
    for (const FieldCase& c : identity) EXPECT_EQ(Bytes(map, c.first, c.registers), c.bytes) << c.name;
    for (const FieldCase& c : board) EXPECT_EQ(Bytes(map, c.first, c.registers), c.bytes) << c.name;

    // Date and time of the read: between the moments before and after it.
    EXPECT_EQ(map[2], (before.year % 100) << 8 | before.month);
    EXPECT_EQ(map[3] >> 8, before.day);
    int second = SecondOfDay(map[3], map[4]);
    int first = before.hour * 3600 + before.minute * 60 + before.second;
    int last = after.hour * 3600 + after.minute * 60 + after.second;
    if (last >= first) {  // not across midnight
        EXPECT_GE(second, first);
        EXPECT_LE(second, last);
    }
    // Loads are percentages; the available memory is this host's.
    EXPECT_LE(map[5] >> 8, 100);
    EXPECT_LE(map[5] & 0xFF, 100);
    EXPECT_NE(map[10], 0xFFFF);
    EXPECT_LE(map[10], totalMb > 0xFFFF ? 0xFFFF : totalMb);
    if (map[100] != 0xFFFF) {
        EXPECT_GE(static_cast<std::int16_t>(map[100]), -40);
        EXPECT_LE(static_cast<std::int16_t>(map[100]), 150);
    }
}

TEST_F(PublishedMap, IdentifyReplyMatchesTheMapAndErasesMastersWrites) {
    StartServer();
    ASSERT_EQ(Exchange(master_, Frame(1, 6, 500, 0x1234), 12), Frame(1, 6, 500, 0x1234));
    ASSERT_EQ(Exchange(master_, Frame(2, 6, 174, 0x4142), 12), Frame(2, 6, 174, 0x4142));
    ASSERT_EQ(Exchange(master_, Frame(3, 5, 9, 0xFF00), 12), Frame(3, 5, 9, 0xFF00));
    ASSERT_EQ(ReadHolding(master_, 500, 1), std::vector<std::uint16_t>{0x1234});

    std::string reply = Identify();
    ASSERT_EQ(reply.size(), 176u);
    char host[kHostTextSize] = {};
    char domain[kHostTextSize] = {};
    ASSERT_TRUE(GetHostAndDomain(host, domain));  // this host's name, as the server found it
    EXPECT_EQ(reply.substr(0, 8), Frame(77, 127, 0, 0).substr(0, 4) + std::string("\0\xAA\x01\x7F", 4));

    std::vector<std::uint16_t> map = ReadMap(master_);
    ASSERT_EQ(map.size(), 356u);
    const FieldCase fields[] = {
        {"local address", 11, 16, reply.substr(8, 32)},  {"host name", 110, 16, reply.substr(40, 32)},
        {"domain", 126, 16, reply.substr(72, 32)},       {"edition", 142, 16, reply.substr(104, 32)},
        {"brand", 158, 16, reply.substr(136, 32)},
    };
    for (const FieldCase& c : fields) EXPECT_EQ(Bytes(map, c.first, c.registers), c.bytes) << c.name;
    EXPECT_EQ(reply.substr(8, 32), Padded("127.0.0.1", 16));
    EXPECT_EQ(reply.substr(40, 32), Padded(host, 16));
    EXPECT_EQ(static_cast<std::uint8_t>(reply[168]), map[102] & 0xFF) << "memory low byte first";
    EXPECT_EQ(static_cast<std::uint8_t>(reply[169]), map[102] >> 8);
    EXPECT_EQ(reply.substr(170), std::string(6, '\0'));

    EXPECT_EQ(ReadHolding(master_, 500, 1), std::vector<std::uint16_t>{0});
    EXPECT_EQ(Bytes(map, 174, 16), Padded(kDescription40.substr(0, 31), 16)) << "restored";
    EXPECT_EQ(map[0], 1);
    std::string coils = Exchange(master_, Frame(4, 1, 0, 16), 11);
    ASSERT_EQ(coils.size(), 11u);
    EXPECT_EQ(coils.substr(9), std::string(2, '\0'));
}

// Between two reads the clock, the heartbeat (100 ms ticks) and the sample count (one a
// second) all move on.
TEST_F(PublishedMap, ReReadShowsTheClockMoving) {
    StartServer();
    std::vector<std::uint16_t> first = ReadHolding(master_, 1, 9);  // registers 1-9
    ASSERT_EQ(first.size(), 9u);
    std::this_thread::sleep_for(2100ms);
    std::vector<std::uint16_t> second = ReadHolding(master_, 1, 9);
    ASSERT_EQ(second.size(), 9u);
    int moved = (SecondOfDay(second[2], second[3]) - SecondOfDay(first[2], first[3]) + 86400) % 86400;
    EXPECT_GE(moved, 2);
    EXPECT_LE(moved, 10);
    int ticks = static_cast<std::uint16_t>(second[0] - first[0]);
    EXPECT_GE(ticks, 21);
    EXPECT_LE(ticks, 100);
    auto samples = [](const std::vector<std::uint16_t>& r) { return r[7] | static_cast<std::uint32_t>(r[8]) << 16; };
    EXPECT_GE(samples(second) - samples(first), 1u);
    EXPECT_LE(samples(second) - samples(first), 10u);
}

TEST_F(PublishedMap, BoardLibraryNotReadyUntilTheNextFillFindsItReady) {
    DebugScreenProbe probe;
    StartServer("init 5\nvalue 0x20000 58\ntext 0 Never Read\n");

    std::vector<std::uint16_t> map = ReadMap(master_);
    ASSERT_EQ(map.size(), 356u);
    for (std::size_t r : {206, 216, 226, 246, 256, 266, 276, 286}) EXPECT_EQ(map[r], 0xFFFF) << r;
    for (std::size_t r : {236, 296, 306, 316, 326, 336, 346}) {
        EXPECT_EQ(Bytes(map, r, 10), Padded("", 10)) << r;
    }
    for (std::size_t r = 30; r <= 54; ++r) EXPECT_EQ(map[r], (r >= 43 && r <= 49) ? 0 : 0xFFFF) << r;
    if (probe.open()) {
        bool seen = false;
        for (const std::string& b : probe.blocks()) seen = seen || std::string(b.c_str()) == "\r\n Init = 5 ";
        EXPECT_TRUE(seen);
    }

    // The library is initialised again at every identify request.
    WriteScript("value 0x20000 58\ntext 0 Now Read\n");
    ASSERT_EQ(Identify().size(), 176u);
    map = ReadMap(master_);
    ASSERT_EQ(map.size(), 356u);
    EXPECT_EQ(map[30], 58);
    EXPECT_EQ(map[31], 0xFFFF) << "an identifier the script does not name";
    EXPECT_EQ(Bytes(map, 296, 10), Padded("Now Read", 10));
    EXPECT_EQ(map[216], 0xFFFF);
}
