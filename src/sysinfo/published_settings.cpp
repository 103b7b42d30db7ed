#include "sysinfo/published_settings.h"

#include "platform/profile.h"

PublishedSettings ReadPublishedSettings(const char* settingsPath) {
    PublishedSettings values;
    ReadProfileValue("SYSTEM", "DESC", "", values.description, sizeof(values.description), settingsPath);
    ReadProfileValue("SYSTEM", "Location", "", values.location, sizeof(values.location), settingsPath);
    return values;
}

PublishedSettings PublishedSettingsFile::Current() {
    std::lock_guard<std::mutex> hold(lock_);
    FileProbe before = ProbeFile(path_.c_str());
    if (read_ && before.SameStamp(stamp_)) return values_;
    values_ = ReadPublishedSettings(path_.c_str());
    // A file that changed while it was read is read again next time.
    read_ = ProbeFile(path_.c_str()).SameStamp(before);
    stamp_ = before;
    return values_;
}
