#include "program/settings_file.h"

#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/ini_text.h"
#include "platform/process_info.h"
#include "program/settings_keys.h"

namespace {

TEST(SettingsFilePath, SitsNextToTheExecutable) {
    struct Case {
        const char* executable;
        const char* expected;
    } cases[] = {
        {"C:\\Program Files\\TESK\\TESKModSvc.exe", "C:\\Program Files\\TESK\\TESKMod.ini"},
        {"/opt/tesk/TESKModSvc", "/opt/tesk/TESKMod.ini"},
        {"TESKModSvc", "TESKModSvcTESKMod.ini"},  // no separator: appended to the whole text
        {"", "TESKMod.ini"},                         // no path: the current folder
    };
    for (const Case& c : cases) EXPECT_EQ(SettingsFilePathFor(c.executable), c.expected) << c.executable;
    EXPECT_NE(SettingsFilePath().find("TESKMod.ini"), std::string::npos);
    EXPECT_GT(SettingsFilePath().size(), sizeof("TESKMod.ini") - 1);  // a real folder in front
}

TEST(SettingsFilePath, NumbersConvertAsAtoiDoes) {
    struct Case {
        const char* text;
        int expected;
    } cases[] = {
        {"5111", 5111}, {"  502", 502}, {"+7", 7},      {"-12", -12},        {"70000", 70000},
        {"12abc", 12},  {"abc", 0},     {"", 0},        {"- 5", 0},          {"\t 42 ", 42},
        {"99999999999", INT_MAX},       {"-99999999999", INT_MIN},
    };
    for (const Case& c : cases) EXPECT_EQ(DecimalValue(c.text), c.expected) << '"' << c.text << '"';
}

TEST(SettingsFile, SwitchWordsReadOnOffOrUnreadable) {
    struct Case {
        const char* text;
        SwitchWord expected;
    } cases[] = {
        {"1", SwitchWord::kOn},         {"yes", SwitchWord::kOn},      {"TRUE", SwitchWord::kOn},
        {"On", SwitchWord::kOn},        {" on\t", SwitchWord::kOn},    {"2", SwitchWord::kOn},
        {"-1", SwitchWord::kOn},        {"+1", SwitchWord::kOn},       {"99999999999", SwitchWord::kOn},
        {"0", SwitchWord::kOff},        {"00", SwitchWord::kOff},      {"-0", SwitchWord::kOff},
        {"no", SwitchWord::kOff},       {"False", SwitchWord::kOff},   {"OFF", SwitchWord::kOff},
        {"", SwitchWord::kOff},         {"   ", SwitchWord::kOff},
        {"1abc", SwitchWord::kUnreadable}, {"0 1", SwitchWord::kUnreadable},
        {"y", SwitchWord::kUnreadable},    {"enabled", SwitchWord::kUnreadable},
        {"+", SwitchWord::kUnreadable},    {"o n", SwitchWord::kUnreadable},
        {"onn", SwitchWord::kUnreadable},  {"0x1", SwitchWord::kUnreadable},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ReadSwitchWord(c.text), c.expected) << '"' << c.text << '"';
    }
}

TEST(SettingsFile, ListingNamesEverySectionAndKeyWithItsDefault) {
    std::string listing = SettingsKeysListing();
    struct Key {
        const char* section;
        const char* key;
        const char* value;
    } keys[] = {
        {"SYSTEM", "DESC", ""},          {"SYSTEM", "Location", ""},
        {"SYSTEM", "Port", "5111"},      {"SYSTEM", "DeviceIdentification", "0"},
        {"SYSTEM", "ExtendedFigures", "0"},
        {"DataCenter", "IP", ""},        {"DataCenter", "PORT", "504"},
        {"DataCenter", "Send_Freq", "300"}, {"ACCESS", "Allow", ""},
        {"ACCESS", "MaxSessionsPerAddress", "0"}, {"ACCESS", "ReadOnly", "0"},
        {"METRICS", "Port", ""},         {"METRICS", "Address", ""},
        {"METRICS", "Certificate", ""},  {"METRICS", "Key", ""},
        {"METRICS", "ClientCA", ""},
        {"TLS", "Port", ""},             {"TLS", "Certificate", ""},
        {"TLS", "Key", ""},              {"TLS", "ClientCA", ""},
        {"TLS", "CRL", ""},              {"TLS", "PlainTCP", "1"},
        {"TLS", "Ciphers", ""},          {"TLS", "HandshakeTimeout", "10"},
    };
    // The listing reads as a settings file that holds the defaults.
    for (const Key& k : keys) {
        EXPECT_EQ(IniLookup(listing, k.section, k.key), std::optional<std::string>(k.value))
            << k.section << "/" << k.key << "\n" << listing;
    }
}

TEST(SettingsFile, FilesNamedInTheSettingsLieBesideThem) {
    struct Case {
        const char* settings;
        const char* path;
        const char* expected;
    };
    const Case cases[] = {
        {"/opt/tesk/TESKMod.ini", "tls/server.pem", "/opt/tesk/tls/server.pem"},
        {"C:\\TESK\\TESKMod.ini", "tls\\server.pem", "C:\\TESK\\tls\\server.pem"},
        {"/opt/tesk/TESKMod.ini", "/etc/teskmod/tls/server.pem", "/etc/teskmod/tls/server.pem"},
        {"C:\\TESK\\TESKMod.ini", "D:\\certs\\server.pem", "D:\\certs\\server.pem"},
        {"C:\\TESK\\TESKMod.ini", "D:/certs/server.pem", "D:/certs/server.pem"},
        {"C:\\TESK\\TESKMod.ini", "\\\\host\\share\\server.pem", "\\\\host\\share\\server.pem"},
        {"/opt/tesk/TESKMod.ini", "", ""},                       // no file
        {"TESKMod.ini", "server.pem", "server.pem"},             // the current folder's
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PathBesideSettings(c.settings, c.path), c.expected) << c.settings << " + " << c.path;
    }
}

TEST(SettingsFile, PathsAreMadeAbsoluteAgainstTheCurrentFolder) {
    namespace fs = std::filesystem;
    const fs::path here = fs::current_path();
    EXPECT_EQ(fs::path(AbsolutePath("tesk.log")), here / "tesk.log");
    EXPECT_EQ(fs::path(AbsolutePath("logs/tesk.log")).lexically_normal(), (here / "logs/tesk.log").lexically_normal());
    const std::string absolute = (here / "tesk.log").string();
    EXPECT_EQ(AbsolutePath(absolute), absolute);
    EXPECT_EQ(AbsolutePath(""), "");
}

}  // namespace
