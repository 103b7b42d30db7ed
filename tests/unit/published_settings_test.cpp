// The description and location identify replies publish: read again only when the
// settings file changed, and never torn while it changes.
#include "sysinfo/published_settings.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

class PublishedSettingsCache : public ::testing::Test {
protected:
    void SetUp() override {
        static int serial = 0;
        folder_ = fs::temp_directory_path() / ("tesk_published_" + std::to_string(++serial));
        fs::create_directories(folder_);
        path_ = (folder_ / "TESKMod.ini").string();
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }
    void Write(const std::string& body) { std::ofstream(path_, std::ios::binary) << body; }
    // Sets the modification time seconds away from a fixed moment, so that two writes
    // within the file system's time resolution still differ (or match) as a test needs.
    void SetModified(int seconds) {
        static const auto kBase = fs::last_write_time(folder_);
        fs::last_write_time(path_, kBase + std::chrono::seconds(seconds));
    }

    fs::path folder_;
    std::string path_;
};

TEST_F(PublishedSettingsCache, ReadsTheValuesAsTheFileHoldsThem) {
    const std::string forty = "0123456789abcdefghijklmnopqrstuvwxyzABCD";
    struct Case {
        const char* what;
        const char* body;  // nullptr: no file
        std::string description, location;
    } cases[] = {
        {"no file", nullptr, "", ""},
        {"keys missing", "[SYSTEM]\nPort=5111\n", "", ""},
        {"both keys, any case", "[system]\ndesc=Kiln\nLOCATION=Hall 3\n", "Kiln", "Hall 3"},
        {"40 characters keep 31", "[SYSTEM]\nDESC=0123456789abcdefghijklmnopqrstuvwxyzABCD\n",
         forty.substr(0, 31), ""},
        {"behind a byte-order mark", "\xEF\xBB\xBF[SYSTEM]\r\nDESC=Kiln\r\n", "Kiln", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(path_);
        if (c.body != nullptr) Write(c.body);
        PublishedSettingsFile file(path_);
        PublishedSettings values = file.Current();
        EXPECT_EQ(values.description, c.description);
        EXPECT_EQ(values.location, c.location);
    }
}

TEST_F(PublishedSettingsCache, UnchangedFileIsNotReadAgainAndAChangeIsSeen) {
    Write("[SYSTEM]\nDESC=AAAA\n");
    SetModified(0);
    PublishedSettingsFile file(path_);
    EXPECT_STREQ(file.Current().description, "AAAA");

    // Other text of the same size with the same time: the cache cannot tell, so what it
    // gives shows that it did not read the file again.
    Write("[SYSTEM]\nDESC=BBBB\n");
    SetModified(0);
    EXPECT_STREQ(file.Current().description, "AAAA");

    SetModified(1);  // a later time alone is a change
    EXPECT_STREQ(file.Current().description, "BBBB");

    Write("[SYSTEM]\nDESC=Longer text\nLocation=Hall 2\n");
    SetModified(1);  // the same time, another size
    EXPECT_STREQ(file.Current().description, "Longer text");
    EXPECT_STREQ(file.Current().location, "Hall 2");

    fs::remove(path_);
    EXPECT_STREQ(file.Current().description, "");
    Write("[SYSTEM]\nDESC=Back\n");
    EXPECT_STREQ(file.Current().description, "Back");
}

TEST_F(PublishedSettingsCache, ReadersWhileTheFileIsReplacedSeeItsValues) {
    const std::string bodies[] = {"[SYSTEM]\nDESC=one\nLocation=L1\n",
                                  "[SYSTEM]\nDESC=second value\nLocation=L22\n"};
    Write(bodies[0]);
    PublishedSettingsFile file(path_);
    std::atomic<bool> stop{false};
    std::vector<std::set<std::string>> descriptions(4), locations(4);
    std::vector<std::thread> readers;
    for (std::size_t r = 0; r < descriptions.size(); ++r) {
        readers.emplace_back([&, r] {
            while (!stop.load()) {
                PublishedSettings values = file.Current();
                descriptions[r].insert(values.description);
                locations[r].insert(values.location);
            }
        });
    }
    // Each version replaces the file whole, as an editor that saves by renaming does.
    const std::string next = path_ + ".new";
    for (int i = 1; i <= 100; ++i) {
        std::ofstream(next, std::ios::binary) << bodies[i % 2];
        std::error_code error;
        for (int tries = 0; tries < 100; ++tries) {  // Windows refuses while a reader has it open
            fs::rename(next, path_, error);
            if (!error) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_FALSE(error) << error.message();
    }
    stop.store(true);
    for (std::thread& t : readers) t.join();
    for (std::size_t r = 0; r < descriptions.size(); ++r) {
        for (const std::string& d : descriptions[r]) EXPECT_TRUE(d == "one" || d == "second value") << d;
        for (const std::string& l : locations[r]) EXPECT_TRUE(l == "L1" || l == "L22") << l;
    }
    SetModified(5);  // whatever the time resolution, the latest version is read now
    EXPECT_STREQ(file.Current().description, "one");
}

}  // namespace
