// The server's manual page keeps in step with the settings that -s lists: every section
// and every key, with its default, under its own section's heading.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "program/settings_keys.h"

namespace {

std::string ReadFile(const char* path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The part of page under ".SS [section]", up to the next heading.
std::string SectionOf(const std::string& page, const std::string& section) {
    std::size_t at = page.find("\n.SS [" + section + "]\n");
    if (at == std::string::npos) return "";
    std::size_t end = page.find("\n.S", at + 1);
    return page.substr(at, end == std::string::npos ? std::string::npos : end - at + 1);
}

TEST(ServerManualPage, EveryKeyThatDashSListsIsInItsSectionWithItsDefault) {
    const std::string page = ReadFile(TESKMOD_SERVER_MANUAL);
    ASSERT_FALSE(page.empty()) << TESKMOD_SERVER_MANUAL;
    std::istringstream listing(SettingsKeysListing());
    std::string section;
    int keys = 0;
    for (std::string line; std::getline(listing, line);) {
        if (line.empty() || line[0] == ';') continue;
        if (line.front() == '[' && line.back() == ']') {
            section = line.substr(1, line.size() - 2);
            EXPECT_FALSE(SectionOf(page, section).empty()) << "no heading .SS [" << section << "]";
            continue;
        }
        ++keys;
        EXPECT_NE(SectionOf(page, section).find("\n.B " + line + "\n"), std::string::npos)
            << "[" << section << "] " << line << " is not in " << TESKMOD_SERVER_MANUAL;
    }
    EXPECT_GT(keys, 0) << "the listing gave no key";
}

}  // namespace
