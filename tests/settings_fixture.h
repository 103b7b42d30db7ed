#pragma once

// A settings file of a test's own in the temporary folder, removed with the value.

#include <filesystem>
#include <fstream>
#include <string>

class SettingsFixtureFile {
public:
    explicit SettingsFixtureFile(const std::string& body) {
        path_ = (std::filesystem::temp_directory_path() /
                 ("tesk_settings_" + std::to_string(++serial_) + ".ini"))
                    .string();
        std::ofstream(path_, std::ios::binary) << body;
    }
    ~SettingsFixtureFile() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    SettingsFixtureFile(const SettingsFixtureFile&) = delete;
    SettingsFixtureFile& operator=(const SettingsFixtureFile&) = delete;

    const char* path() const { return path_.c_str(); }

private:
    static inline int serial_ = 0;
    std::string path_;
};
