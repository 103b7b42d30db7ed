#include "program/settings_file.h"

#include <gtest/gtest.h>

#include <climits>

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

}  // namespace
