// The server's settings read from a file: the listening port, the operator switches and
// the access list, and a settings file that is there but cannot be read.
#include "program/server_settings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "access_list_text.h"
#include "debug_screen_probe.h"
#include "settings_fixture.h"

namespace {

namespace fs = std::filesystem;

constexpr std::uint32_t Ip(int a, int b, int c, int d) {
    return static_cast<std::uint32_t>(a) << 24 | static_cast<std::uint32_t>(b) << 16 |
           static_cast<std::uint32_t>(c) << 8 | static_cast<std::uint32_t>(d);
}

ServerConfig ReadFrom(const std::string& body) {
    SettingsFixtureFile file(body);
    ServerConfig config;
    ReadServerSettings(file.path(), config);
    return config;
}

TEST(ServerSettings, ListenPortIsAPortOrTheDefaultSaidSo) {
    struct PortCase {
        const char* body;
        int expected;
        const char* said;  // on standard error; nullptr: nothing
    } cases[] = {
        {"", 5111, nullptr},  // no SYSTEM/Port
        {"[system]\nport=6000\n", 6000, nullptr},
        {"[SYSTEM]\nPort= 6002 \n", 6002, nullptr},
        {"[SYSTEM]\nPort=65535\n", 65535, nullptr},
        {"[SYSTEM]\nPort=502 Modbus\n", 502, nullptr},  // numbers convert as atoi does
        // An editor's byte-order mark does not hide the first section.
        {"\xEF\xBB\xBF[SYSTEM]\r\nPort=6001\r\n", 6001, nullptr},
        // No port: the default, never a port the system picks or a cut one.
        {"[SYSTEM]\nPort=\n", 5111, "SYSTEM/Port \"\" is empty"},
        {"[SYSTEM]\nPort=abc\n", 5111, "SYSTEM/Port \"abc\" is not a number"},
        {"[SYSTEM]\nPort=0\n", 5111, "SYSTEM/Port \"0\" is not a port from 1 to 65535"},
        {"[SYSTEM]\nPort=-502\n", 5111, "is not a port from 1 to 65535"},
        {"[SYSTEM]\nPort=65536\n", 5111, "SYSTEM/Port \"65536\" is not a port from 1 to 65535"},
        {"[SYSTEM]\nPort=70000\n", 5111, "is not a port"},
    };
    for (const PortCase& c : cases) {
        SCOPED_TRACE(c.body);
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(ReadFrom(c.body).listenPort, c.expected);
        std::string said = ::testing::internal::GetCapturedStderr();
        if (c.said == nullptr) {
            EXPECT_EQ(said, "");
        } else {
            EXPECT_NE(said.find(c.said), std::string::npos) << said;
            EXPECT_NE(said.find("listens on the default port 5111"), std::string::npos) << said;
        }
    }
    // The metrics port follows the same rule; a value that is no port keeps it off, said.
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(ReadFrom("[METRICS]\nPort=70000\n").metrics.port, 0);
    EXPECT_NE(::testing::internal::GetCapturedStderr().find(
                  "METRICS/Port \"70000\" is not a port from 1 to 65535: the metrics endpoint is off"),
              std::string::npos);
    ServerConfig config;
    config.dataCenters.count = 2;
    ReadServerSettings((fs::temp_directory_path() / "tesk_no_such_dir" / "TESKMod.ini").string().c_str(),
                       config);
    EXPECT_EQ(config.listenPort, 5111);
    EXPECT_EQ(config.dataCenters.count, 0);
}

TEST(ServerSettings, ReadOnlyFailsClosedAndDeviceIdentificationFailsOpen) {
    struct Case {
        const char* value;  // nullptr: no key
        bool on;            // ReadOnly
        bool feature;       // DeviceIdentification and ExtendedFigures with the same value
    } cases[] = {
        {nullptr, false, false}, {"", false, false},     {"0", false, false},
        {"no", false, false},    {"FALSE", false, false}, {" Off ", false, false},
        {"1", true, true},       {"yes", true, true},     {"True", true, true},
        {"ON", true, true},      {"2", true, true},       {"enabled", true, false},
        {"1abc", true, false},   {"0x0", true, false},    {"y", true, false},
    };
    for (const Case& c : cases) {
        std::string body = "[SYSTEM]\n";
        if (c.value) body += std::string("DeviceIdentification=") + c.value + "\nExtendedFigures=" + c.value + "\n";
        body += "[ACCESS]\n";
        if (c.value) body += std::string("ReadOnly=") + c.value + "\n";
        ServerConfig config = ReadFrom(body);
        EXPECT_EQ(config.requests.readOnly, c.on) << (c.value ? c.value : "(no key)");
        EXPECT_EQ(config.requests.deviceIdentification, c.feature) << (c.value ? c.value : "(no key)");
        EXPECT_EQ(config.extendedFigures, c.feature) << (c.value ? c.value : "(no key)");
    }
    // A value too long to be read whole is no "off" that was cut short.
    ServerConfig config = ReadFrom("[ACCESS]\nReadOnly=0" + std::string(300, ' ') + "x\n");
    EXPECT_TRUE(config.requests.readOnly);
}

TEST(ServerSettings, UnreadableSwitchIsTracedWithWhatItMeans) {
    DebugScreenProbe viewer;
    ASSERT_TRUE(viewer.open());
    ReadFrom("[ACCESS]\nReadOnly=enabled\n[SYSTEM]\nDeviceIdentification=enabled\n");
    std::vector<std::string> traces = Traces(viewer);
    EXPECT_TRUE(HasTrace(traces, "\r\n ACCESS/ReadOnly: \"enabled\" is not 1, yes, true, on, 0, no, "
                                 "false or off: taken as on"));
    EXPECT_TRUE(HasTrace(traces, "\r\n SYSTEM/DeviceIdentification: \"enabled\" is not 1, yes, true, "
                                 "on, 0, no, false or off: taken as off"));
}

TEST(ServerSettings, SessionsPerAddressIsANumberHeldWithinTheTable) {
    DebugScreenProbe viewer;
    ASSERT_TRUE(viewer.open());
    struct Case {
        const char* value;  // nullptr: no key
        int expected;
        const char* traced;  // the held value's trace, if any
    } cases[] = {
        {nullptr, 0, nullptr},
        {"4", 4, nullptr},
        {" 8 ", 8, nullptr},
        {"3 sessions", 3, nullptr},  // a number as atoi reads it
        {"abc", 0, nullptr},
        {"32", 32, nullptr},
        {"33", 32, "\r\n ACCESS/MaxSessionsPerAddress: 33 is outside 0..32: 32 is used"},
        {"-1", 0, "\r\n ACCESS/MaxSessionsPerAddress: -1 is outside 0..32: 0 is used"},
        {"99999999999", 32, "\r\n ACCESS/MaxSessionsPerAddress: 2147483647 is outside 0..32: 32 is used"},
    };
    for (const Case& c : cases) {
        viewer.blocks();
        std::string body = "[access]\n";
        if (c.value) body += std::string("maxsessionsperaddress=") + c.value + "\n";
        EXPECT_EQ(ReadFrom(body).maxSessionsPerAddress, c.expected) << (c.value ? c.value : "(no key)");
        if (c.traced) {
            EXPECT_TRUE(HasTrace(Traces(viewer), c.traced)) << c.value;
        }
    }
}

TEST(ServerSettings, AccessListIsKeptWholeOrRefusesEveryone) {
    struct Case {
        const char* what;
        std::string allow;  // "<none>": no key
        bool restricted;
        std::vector<std::uint32_t> allowed;
        std::vector<std::uint32_t> refused;
    };
    const Case cases[] = {
        {"no key lets in everyone", "<none>", false, {Ip(127, 0, 0, 1)}, {}},
        // The last entry ends past 2047 characters, where a buffer of 2048 bytes cut it to
        // 127.0.0.2/3, a range that holds 127.0.0.1.
        {"a list past 2047 characters is read whole", AccessListOfLength(2036) + "127.0.0.2/32", true,
         {Ip(127, 0, 0, 2), Ip(10, 0, 0, 1), Ip(10, 0, 100, 1)}, {Ip(127, 0, 0, 1), Ip(96, 0, 0, 1)}},
        {"a list of several thousand entries too", AccessListOfLength(40000) + "127.0.0.2", true,
         {Ip(127, 0, 0, 2), Ip(10, 5, 0, 1)}, {Ip(127, 0, 0, 1)}},
        {"a list too long to keep refuses everyone", AccessListOfLength(70000) + "127.0.0.2", true, {},
         {Ip(127, 0, 0, 2), Ip(10, 0, 0, 1), Ip(127, 0, 0, 1)}},
        {"a /0 entry lets in everyone", "10.0.0.1;1.2.3.4/0", true, {Ip(127, 0, 0, 1), Ip(8, 8, 8, 8)}, {}},
        {"blanks and empty items", " 10.0.0.1 ; ;\t10.0.0.2\t;", true, {Ip(10, 0, 0, 1), Ip(10, 0, 0, 2)},
         {Ip(10, 0, 0, 3)}},
        {"a comma is no separator", "10.0.0.1,10.0.0.2", true, {}, {Ip(10, 0, 0, 1), Ip(10, 0, 0, 2)}},
        {"an unreadable entry narrows, never widens", "10.0.0.1;10.0.0.2/3x", true, {Ip(10, 0, 0, 1)},
         {Ip(10, 0, 0, 2), Ip(0, 0, 0, 1)}},
        {"a quoted list", "\"10.0.0.1;10.0.0.2\"", true, {Ip(10, 0, 0, 1), Ip(10, 0, 0, 2)}, {Ip(10, 0, 0, 3)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string body = "[ACCESS]\n";
        if (c.allow != "<none>") body += "Allow=" + c.allow + "\n";
        AccessList list = ReadFrom(body).access;
        EXPECT_EQ(list.restricted, c.restricted);
        for (std::uint32_t a : c.allowed) EXPECT_TRUE(list.Allows(a)) << a;
        for (std::uint32_t a : c.refused) EXPECT_FALSE(list.Allows(a)) << a;
    }
}

TEST(ServerSettings, AccessListTracesWhatEachEntryLetsIn) {
    DebugScreenProbe viewer;
    ASSERT_TRUE(viewer.open());
    ReadFrom("[ACCESS]\nAllow=10.1.2.3/16;192.168.5.7;1.2.3.4/0;bad\n");
    std::vector<std::string> traces = Traces(viewer);
    EXPECT_TRUE(HasTrace(traces, "\r\n ACCESS/Allow: 10.1.2.3/16 lets in 10.1.0.0 - 10.1.255.255"));
    EXPECT_TRUE(HasTrace(traces, "\r\n ACCESS/Allow: 192.168.5.7 lets in 192.168.5.7"));
    EXPECT_TRUE(HasTrace(traces, "\r\n ACCESS/Allow: 1.2.3.4/0 lets in every address"));
    EXPECT_TRUE(HasTrace(traces, "\r\n ACCESS/Allow: \"bad\" is neither an address nor a range: ignored"));
}

TEST(ServerSettings, AccessListThatCannotBeKeptSaysSoOnStandardError) {
    DebugScreenProbe viewer;
    ASSERT_TRUE(viewer.open());
    ::testing::internal::CaptureStderr();
    ServerConfig config = ReadFrom("[ACCESS]\nAllow=" + AccessListOfLength(70000) + "\n");
    std::string said = ::testing::internal::GetCapturedStderr();
    const std::string why = "ACCESS/Allow: longer than 65535 characters, cannot be kept whole: every "
                            "master and discovery request is refused";
    EXPECT_NE(said.find(why), std::string::npos) << said;
    EXPECT_TRUE(HasTrace(Traces(viewer), "\r\n " + why));
    EXPECT_TRUE(config.access.restricted);
    EXPECT_TRUE(config.access.allowed.empty());
}

TEST(ServerSettings, SettingsFileThatCannotBeReadIsReportedAndDefaultsServe) {
    // A folder where the file should be: there, yet no file to read.
    fs::path folder = fs::temp_directory_path() / "tesk_settings_folder" / "TESKMod.ini";
    fs::create_directories(folder);
    DebugScreenProbe viewer;
    ASSERT_TRUE(viewer.open());
    ::testing::internal::CaptureStderr();
    ServerConfig config;
    ReadServerSettings(folder.string().c_str(), config);
    std::string said = ::testing::internal::GetCapturedStderr();
    fs::remove_all(folder.parent_path());

    const std::string why = "settings file " + folder.string() + " is a folder: every setting takes its default";
    EXPECT_NE(said.find(why), std::string::npos) << said;
    EXPECT_TRUE(HasTrace(Traces(viewer), "\r\n " + why));
    EXPECT_EQ(config.listenPort, 5111);
    EXPECT_EQ(config.dataCenters.count, 0);
    EXPECT_FALSE(config.access.restricted);

    // A missing file is the ordinary case without settings: nothing is said.
    ::testing::internal::CaptureStderr();
    ReadServerSettings(folder.string().c_str(), config);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

}  // namespace
