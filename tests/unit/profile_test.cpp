// The private-profile rules, checked on every profile implementation of the target: on
// Linux our own reader and writer; on Windows the platform's calls and, beside them, our
// own reader and writer, which must agree with them.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/ini_file.h"
#include "platform/profile.h"

namespace {

namespace fs = std::filesystem;

struct ProfileImplementation {
    const char* name;
    std::size_t (*read)(const char*, const char*, const char*, char*, std::size_t, const char*);
    bool (*write)(const char*, const char*, const char*, const char*);
};

const ProfileImplementation kImplementations[] = {
    {"platform", ReadProfileValue, WriteProfileValue},
    {"own", IniFileReadString, IniFileWriteString},
};

constexpr const char* kMissing = nullptr;  // no file at all

class ProfileFile {
public:
    explicit ProfileFile(const char* content) {
        path_ = (fs::temp_directory_path() / ("tesk_profile_" + std::to_string(++serial_) + ".ini"))
                    .string();
        fs::remove(path_);
        if (content != kMissing) std::ofstream(path_, std::ios::binary) << content;
    }
    ~ProfileFile() { fs::remove(path_); }
    const char* path() const { return path_.c_str(); }
    std::string text() const {
        std::ifstream in(path_, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

private:
    static inline int serial_ = 0;
    std::string path_;
};

struct ReadCase {
    const char* what;
    const char* content;
    const char* section;
    const char* key;
    const char* fallback;
    std::size_t size;
    const char* expected;
};

const ReadCase kReadCases[] = {
    {"missing file gives the default", kMissing, "SYSTEM", "Port", "5111", 260, "5111"},
    {"missing section gives the default", "[Other]\nPort=1\n", "SYSTEM", "Port", "5111", 260, "5111"},
    {"missing key gives the default", "[SYSTEM]\nDESC=x\n", "SYSTEM", "Port", "5111", 260, "5111"},
    {"key of another section is not seen", "[A]\nPort=1\n[SYSTEM]\nDESC=x\n[B]\n", "SYSTEM",
     "Port", "d", 260, "d"},
    {"names ignore case", "[system]\nport=6000\n", "SYSTEM", "PORT", "", 260, "6000"},
    {"blanks around names and value", "[SYSTEM]\n  Port  =  6000  \n", "SYSTEM", "Port", "", 260,
     "6000"},
    {"CR LF line ends", "[SYSTEM]\r\nDESC=Pump room\r\nPort=6000\r\n", "SYSTEM", "DESC", "", 260,
     "Pump room"},
    {"value cut to the buffer", "[SYSTEM]\nDESC=abcdefghij\n", "SYSTEM", "DESC", "", 5, "abcd"},
    {"default cut to the buffer", kMissing, "SYSTEM", "DESC", "Description", 5, "Desc"},
    {"default loses trailing blanks", kMissing, "SYSTEM", "DESC", "abc  ", 260, "abc"},
    {"empty value is not the default", "[SYSTEM]\nDESC=\n", "SYSTEM", "DESC", "dflt", 260, ""},
    {"matching quotes are removed", "[SYSTEM]\nDESC=\"a b\"\n", "SYSTEM", "DESC", "", 260, "a b"},
    {"value keeps inner equals signs", "[SYSTEM]\nDESC=a=b\n", "SYSTEM", "DESC", "", 260, "a=b"},
    {"last line without line end", "[SYSTEM]\nPort=7000", "SYSTEM", "Port", "", 260, "7000"},
    {"UTF-8 byte-order mark before the first section", "\xEF\xBB\xBF[SYSTEM]\r\nPort=6000\r\n",
     "SYSTEM", "Port", "5111", 260, "6000"},
    {"byte-order mark and a later section", "\xEF\xBB\xBF[SYSTEM]\nPort=1\n[ACCESS]\nReadOnly=on\n",
     "ACCESS", "ReadOnly", "", 260, "on"},
};

TEST(ProfileRules, ReadsFollowThePlatformRules) {
    for (const ProfileImplementation& impl : kImplementations) {
        for (const ReadCase& c : kReadCases) {
            SCOPED_TRACE(std::string(impl.name) + ": " + c.what);
            ProfileFile file(c.content);
            std::vector<char> buffer(c.size + 8, '#');
            std::size_t n = impl.read(c.section, c.key, c.fallback, buffer.data(), c.size, file.path());
            EXPECT_STREQ(buffer.data(), c.expected);
            EXPECT_EQ(n, std::string(c.expected).size());
            EXPECT_EQ(buffer[c.size], '#');  // nothing written past the buffer
        }
    }
}

struct Expect {
    const char* section;
    const char* key;
    const char* value;  // "<none>": the key must be missing
};

struct WriteCase {
    const char* what;
    const char* content;
    const char* section;
    const char* key;
    const char* value;
    std::vector<Expect> after;
};

const std::vector<WriteCase> kWriteCases = {
    {"creates a missing file", kMissing, "SYSTEM", "Port", "6000", {{"SYSTEM", "Port", "6000"}}},
    {"replaces a value whatever the case, keeps the rest",
     "[SYSTEM]\nDESC=old\nPort=5111\n[DataCenter]\nIP=10.0.0.1\n", "system", "desc", "new",
     {{"SYSTEM", "DESC", "new"}, {"SYSTEM", "Port", "5111"}, {"DataCenter", "IP", "10.0.0.1"}}},
    {"adds a missing key to its own section",
     "[SYSTEM]\nDESC=x\n[DataCenter]\nIP=10.0.0.1\n", "SYSTEM", "Location", "Hall 2",
     {{"SYSTEM", "Location", "Hall 2"}, {"DataCenter", "Location", "<none>"},
      {"SYSTEM", "DESC", "x"}, {"DataCenter", "IP", "10.0.0.1"}}},
    {"adds a missing section", "[SYSTEM]\nPort=5111", "DataCenter", "Send_Freq", "5",
     {{"DataCenter", "Send_Freq", "5"}, {"SYSTEM", "Port", "5111"}}},
    {"writes an empty value", "[SYSTEM]\nDESC=x\n", "SYSTEM", "DESC", "", {{"SYSTEM", "DESC", ""}}},
    {"writes into the first section behind a byte-order mark", "\xEF\xBB\xBF[SYSTEM]\nDESC=x\nPort=1\n",
     "SYSTEM", "DESC", "y", {{"SYSTEM", "DESC", "y"}, {"SYSTEM", "Port", "1"}}},
};

TEST(ProfileRules, WritesKeepTheRestOfTheFile) {
    for (const ProfileImplementation& impl : kImplementations) {
        for (const WriteCase& c : kWriteCases) {
            SCOPED_TRACE(std::string(impl.name) + ": " + c.what);
            ProfileFile file(c.content);
            ASSERT_TRUE(impl.write(c.section, c.key, c.value, file.path()));
            for (const Expect& e : c.after) {
                char buffer[260];
                impl.read(e.section, e.key, "<none>", buffer, sizeof(buffer), file.path());
                EXPECT_STREQ(buffer, e.value) << e.section << "/" << e.key;
            }
        }
    }
}

TEST(ProfileRules, CommentLinesSurviveAWrite) {
    for (const ProfileImplementation& impl : kImplementations) {
        SCOPED_TRACE(impl.name);
        ProfileFile file("; written by hand\n[SYSTEM]\nDESC=x\n");
        ASSERT_TRUE(impl.write("SYSTEM", "DESC", "y", file.path()));
        EXPECT_NE(file.text().find("; written by hand"), std::string::npos) << file.text();
    }
}

TEST(ProfileRules, ByteOrderMarkStaysAndNoSecondSectionIsMade) {
    for (const ProfileImplementation& impl : kImplementations) {
        SCOPED_TRACE(impl.name);
        ProfileFile file("\xEF\xBB\xBF[SYSTEM]\r\nDESC=x\r\n");
        ASSERT_TRUE(impl.write("SYSTEM", "DESC", "y", file.path()));
        std::string text = file.text();
        EXPECT_EQ(text.rfind("\xEF\xBB\xBF[SYSTEM]", 0), 0u) << text;
        EXPECT_EQ(text.find("[SYSTEM]", 4), std::string::npos) << text;
    }
}

TEST(ProfileRules, WholeValuesAreReadHoweverLongAndNeverCut) {
    struct Case {
        const char* what;
        std::size_t length;  // of the value in the file; 0: no key
        std::size_t limit;
        bool whole;          // read whole, rather than refused as too long
    } cases[] = {
        {"no key gives the default", 0, 100, true},
        {"a short value", 10, 100, true},
        {"a value that just fills the first buffer", 2047, 65535, true},
        {"a value past the first buffer", 2048, 65535, true},
        {"a value of several buffers", 40000, 65535, true},
        {"a value of exactly the limit", 5000, 5000, true},
        {"a value one past the limit", 5001, 5000, false},
        {"a value far past the limit", 70000, 65535, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string value;
        for (std::size_t i = 0; i < c.length; ++i) value += static_cast<char>('a' + i % 26);
        std::string content = "[ACCESS]\n";
        if (c.length > 0) content += "Allow=" + value + "\n";
        ProfileFile file(content.c_str());
        std::optional<std::string> read = ReadWholeProfileValue("ACCESS", "Allow", "dflt", c.limit, file.path());
        if (!c.whole) {
            EXPECT_FALSE(read.has_value());
            continue;
        }
        ASSERT_TRUE(read.has_value());
        EXPECT_EQ(*read, c.length > 0 ? value : "dflt");
    }
}

}  // namespace
