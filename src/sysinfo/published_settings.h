#pragma once

// The description and location that identify replies publish (SYSTEM/DESC and
// SYSTEM/Location), read from the settings file again only when it has changed, so that
// an identify request, which any master or discovery datagram may send, does not read and
// split the whole file each time. They are read before the register image is locked and
// handed to the identification fill.

#include <cstddef>
#include <mutex>
#include <string>

#include "platform/file_probe.h"

constexpr std::size_t kPublishedSettingSize = 32;  // 31 characters and the terminator

struct PublishedSettings {
    char description[kPublishedSettingSize] = {};  // empty: the field stays cleared
    char location[kPublishedSettingSize] = {};
};

// Reads the two values the way the settings file's profile rules give them, cut to 31
// characters.
PublishedSettings ReadPublishedSettings(const char* settingsPath);

class PublishedSettingsFile {
public:
    explicit PublishedSettingsFile(std::string settingsPath) : path_(std::move(settingsPath)) {}
    PublishedSettingsFile(const PublishedSettingsFile&) = delete;
    PublishedSettingsFile& operator=(const PublishedSettingsFile&) = delete;

    // The values as the file now holds them. The file is read again only when its size or
    // modification time differ from those of the latest read (a file changed within the
    // file system's time resolution without changing its size is seen at its next change).
    // Calls from several threads are served one at a time; never call it holding the register image's lock.
    PublishedSettings Current();

    const std::string& path() const { return path_; }

private:
    const std::string path_;
    std::mutex lock_;
    bool read_ = false;
    FileProbe stamp_;  // of the file as it was read
    PublishedSettings values_;
};
