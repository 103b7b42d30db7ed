#include "program/command_line.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "diagnostics/diagnostics.h"
#include "program/program_entry.h"

namespace {

std::vector<std::string> Split(const char* text) {
    int count = -1;
    char** words = SplitCommandLine(text, &count);
    EXPECT_NE(words, nullptr);
    std::vector<std::string> out;
    for (int i = 0; i < count; ++i) out.emplace_back(words[i]);
    EXPECT_EQ(words[count], nullptr);
    FreeArgumentVector(words);
    return out;
}

TEST(SplitCommandLine, WordsQuotesAndBlanks) {
    struct Case {
        const char* text;
        std::vector<std::string> words;
    } cases[] = {
        {"TESKModSvc -I -S", {"TESKModSvc", "-I", "-S"}},
        {"a\"b c\"d", {"ab cd"}},
        {"prog \"\"", {"prog", ""}},
        {"\"\"", {""}},
        {"prog -l \"C:\\my logs\\tesk.log\"", {"prog", "-l", "C:\\my logs\\tesk.log"}},
        {"prog -l \"unclosed rest  of line", {"prog", "-l", "unclosed rest  of line"}},
        {"prog\t-I\r\n-S", {"prog", "-I", "-S"}},
        {"   padded   ", {"padded"}},
        {"", {}},
        {"\"a\"b c\"\"", {"ab", "c"}},
        {"back\\\"slash\"", {"back\\slash"}},  // no escape: the quote still counts
        // As many words as the shortest text allows, for the size of the vector.
        {"a b c d e", {"a", "b", "c", "d", "e"}},
        {"\"\" \"\" \"\" \"\"", {"", "", "", ""}},
    };
    for (const Case& c : cases) EXPECT_EQ(Split(c.text), c.words) << '[' << c.text << ']';
}

std::string errors;
void Collect(const char* text) { errors += text; }

// Reads every option of the words; each step as "I", "l=<arg>", "W=<arg>", "?".
std::vector<std::string> ReadAll(std::vector<std::string> words, int* endIndex) {
    std::vector<char*> vector;
    for (std::string& w : words) vector.push_back(w.data());
    vector.push_back(nullptr);
    OptionReader reader;
    errors.clear();
    std::vector<std::string> steps;
    for (int option; (option = ReadOption(reader, static_cast<int>(words.size()), vector.data(),
                                          Collect)) != -1;) {
        if (option == 'l' || option == 'W') {
            steps.push_back(std::string(1, static_cast<char>(option)) + "=" + reader.argument);
        } else {
            steps.push_back(std::string(1, static_cast<char>(option)));
        }
        if (steps.size() > 20) break;  // a reader that never ends
    }
    *endIndex = reader.index;
    return steps;
}

TEST(ReadOption, LettersArgumentsAndMessages) {
    struct Case {
        std::vector<std::string> words;
        std::vector<std::string> steps;
        std::string errors;
        int endIndex;
    } cases[] = {
        {{"svc", "-?"}, {"?"}, "", 2},
        {{"svc", "-x", "-S"}, {"?", "S"}, "svc: illegal option -- x\n", 3},
        {{"svc", "-xS"}, {"?", "S"}, "svc: illegal option -- x\n", 2},
        {{"svc", "-:"}, {"?"}, "svc: illegal option -- :\n", 2},
        {{"svc", "-i"}, {"?"}, "svc: illegal option -- i\n", 2},  // letters are case-sensitive
        {{"svc", "-I", "-l", "C:\\my logs\\a.log"}, {"I", "l=C:\\my logs\\a.log"}, "", 4},
        {{"svc", "-lC:\\a.log", "-S"}, {"l=C:\\a.log", "S"}, "", 3},
        {{"svc", "-Il", "x.log"}, {"I", "l=x.log"}, "", 3},
        {{"svc", "-l"}, {"?"}, "svc: option requires an argument -- l\n", 2},
        {{"svc", "-W", "SYSTEM/Port=5200", "-WSYSTEM/DESC=a b", "-I"},
         {"W=SYSTEM/Port=5200", "W=SYSTEM/DESC=a b", "I"}, "", 5},
        {{"svc", "-IW"}, {"I", "?"}, "svc: option requires an argument -- W\n", 2},
        {{"svc", "-I", "-S"}, {"I", "S"}, "", 3},
        {{"svc", "-IS"}, {"I", "S"}, "", 2},
        {{"svc", "-s", "-s"}, {"s", "s"}, "", 3},
        {{"svc", "foo", "-I"}, {}, "", 1},
        {{"svc", "--", "-I"}, {}, "", 2},
        {{"svc", "-", "-I"}, {}, "", 1},
        {{"svc"}, {}, "", 1},
    };
    for (const Case& c : cases) {
        std::string shown;
        for (const std::string& w : c.words) shown += w + " ";
        int endIndex = 0;
        EXPECT_EQ(ReadAll(c.words, &endIndex), c.steps) << shown;
        EXPECT_EQ(errors, c.errors) << shown;
        EXPECT_EQ(endIndex, c.endIndex) << shown;
    }
}

// Runs the option part of the program entry on the words of text.
int CarryOut(const char* text) {
    int count = 0;
    ArgumentVector words(SplitCommandLine(text, &count));
    return CarryOutOptions(count, words.get());
}

class LogPathOption : public ::testing::Test {
protected:
    void TearDown() override {
        SetLogPath("");
        UseLogFile(false);
    }
};

TEST_F(LogPathOption, PathWithBlankBecomesTheLogFile) {
    namespace fs = std::filesystem;
    fs::path dir = fs::temp_directory_path() / "tesk log dir";
    fs::create_directories(dir);
    fs::path log = dir / "server.log";
    fs::remove(log);
    std::string command = "svc -? -l \"" + log.string() + "\"";

    EXPECT_EQ(CarryOut(command.c_str()), 0);
    ASSERT_EQ(LogFileInUse(), LogPathText());
    EXPECT_EQ(std::string(LogPathText()), log.string());
    WriteLog("%s: error code %d", "sock_init()", 10093);
    std::ifstream in(log);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_NE(text.str().find(" sock_init(): error code 10093\n"), std::string::npos) << text.str();
    in.close();
    fs::remove_all(dir);
}

TEST_F(LogPathOption, PathLongerThan255IsRefusedNotCut) {
    std::string fits(255, 'p');
    std::string tooLong(256, 'q');
    EXPECT_TRUE(TakeLogPath("svc", fits.c_str()));
    EXPECT_EQ(std::string(LogPathText()), fits);

    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(TakeLogPath("svc", tooLong.c_str()));
    std::string message = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(std::string(LogPathText()), fits);  // unchanged
    EXPECT_NE(message.find("longer than 255"), std::string::npos) << message;
}

TEST_F(LogPathOption, MissingPathStoresNothing) {
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(CarryOut("svc -l"), 0);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "svc: option requires an argument -- l\n");
    EXPECT_EQ(LogFileInUse(), nullptr);
    EXPECT_STREQ(LogPathText(), "");
}

}  // namespace
