#include "program/given_settings.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/profile.h"
#include "settings_fixture.h"

namespace {

TEST(GivenSetting, SplitsSectionKeyAndValueOrRefuses) {
    struct Case {
        const char* text;
        bool taken;
        const char* section = "";
        const char* key = "";
        const char* value = "";
    } cases[] = {
        {"SYSTEM/Port=5200", true, "SYSTEM", "Port", "5200"},
        {"SYSTEM/DESC=Hall 7 / line=2", true, "SYSTEM", "DESC",
         "Hall 7 / line=2"},  // first '/' and '='
        {" ACCESS / Allow =10.0.0.0/8; 127.0.0.1", true, "ACCESS", "Allow",
         "10.0.0.0/8; 127.0.0.1"},
        {"SYSTEM/Location=", true, "SYSTEM", "Location", ""},
        {"SYSTEM/Port", false},
        {"Port=5200", false},
        {"/Port=5200", false},
        {"SYSTEM/=5200", false},
        {"SYS]TEM/Port=5200", false},
        {"SYSTEM/Po;rt=5200", false},
        {"SYSTEM/DESC=two\r\n[ACCESS]\r\nAllow=10.9.9.9", false},  // a line end adds lines
        {"SYSTEM/DESC=tab\there", false},
    };
    for (const Case& c : cases) {
        std::optional<GivenSetting> setting = ParseGivenSetting(c.text);
        ASSERT_EQ(setting.has_value(), c.taken) << c.text;
        if (!c.taken) continue;
        EXPECT_EQ(setting->section, c.section) << c.text;
        EXPECT_EQ(setting->key, c.key) << c.text;
        EXPECT_EQ(setting->value, c.value) << c.text;
    }
}

std::string Value(const char* section, const char* key, const char* path) {
    char buffer[260];
    ReadProfileValue(section, key, "<none>", buffer, sizeof(buffer), path);
    return buffer;
}

TEST(GivenSetting, WritesGivenValuesAndKeepsTheRestOfTheFile) {
    SettingsFixtureFile file("[SYSTEM]\r\nDESC=as shipped\r\nLocation=Hall 1\r\nPort=5111\r\n");
    EXPECT_EQ(WriteGivenSetting("svc", "SYSTEM/DESC=Press line 3", file.path()), 0);
    EXPECT_EQ(WriteGivenSetting("svc", "ACCESS/ReadOnly=1", file.path()), 0);  // a new section
    EXPECT_EQ(WriteGivenSetting("svc", "SYSTEM/Location=", file.path()), 0);   // not given: kept

    ::testing::internal::CaptureStderr();
    EXPECT_EQ(WriteGivenSetting("svc", "SYSTEM/Port=5200\nPort=1", file.path()), 87);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "svc: -W SYSTEM/Port=5200\nPort=1: not a setting of the form SECTION/KEY=VALUE, "
              "nothing written\n");

    EXPECT_EQ(Value("SYSTEM", "DESC", file.path()), "Press line 3");
    EXPECT_EQ(Value("SYSTEM", "Location", file.path()), "Hall 1");
    EXPECT_EQ(Value("SYSTEM", "Port", file.path()), "5111");
    EXPECT_EQ(Value("ACCESS", "ReadOnly", file.path()), "1");
}

TEST(GivenSetting, FileThatCannotBeWrittenIsSaid) {
    SettingsFixtureFile folder("");
    const std::string inside = std::string(folder.path()) + "/no such folder/TESKMod.ini";
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(WriteGivenSetting("svc", "SYSTEM/Port=5200", inside.c_str()), 29);
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("cannot be written"),
              std::string::npos);
}

}  // namespace
