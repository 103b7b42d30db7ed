#include "program/settings_reread.h"

#include <optional>

#include "platform/file_probe.h"
#include "platform/profile.h"
#include "program/server_settings.h"
#include "sysinfo/published_settings.h"

namespace {

constexpr std::size_t kAccessListLimit = 65535;  // as ReadAccessSettings takes it whole

// Why the file cannot be read at all, or "".
std::string Unreadable(const char* path) {
    const FileProbe probe = ProbeFile(path);
    const std::string file = std::string("settings file ") + path;
    if (probe.state == FileState::kMissing) return file + " is missing";
    if (probe.folder) return file + " is a folder";
    if (probe.state == FileState::kUnreadable)
        return file + " cannot be read (error " + std::to_string(probe.error) + ")";
    return std::string();
}

// Why the access list would let nobody in, or "".
std::string RefusesEveryone(const char* path) {
    std::optional<std::string> list =
        ReadWholeProfileValue("ACCESS", "Allow", "", kAccessListLimit, path);
    if (!list)
        return "ACCESS/Allow is longer than " + std::to_string(kAccessListLimit) + " characters";
    AccessListReport report;
    AccessList access = ParseAccessList(list->c_str(), &report);
    if (access.restricted && access.allowed.empty()) {
        return "ACCESS/Allow holds no address or range that can be read: it would refuse every "
               "master";
    }
    return std::string();
}

}  // namespace

void ReadPublishedTexts(const char* settingsPath, ServerConfig& config) {
    const PublishedSettings texts = ReadPublishedSettings(settingsPath);
    config.description = texts.description;
    config.location = texts.location;
}

bool RereadServerSettings(const ServerConfig& running, ServerConfig* read, std::string* why) {
    const char* path = running.settingsPath.c_str();
    *why = Unreadable(path);
    if (why->empty()) *why = RefusesEveryone(path);
    if (!why->empty()) return false;
    ServerConfig fresh;
    fresh.settingsPath = running.settingsPath;
    fresh.reportMissingPart = running.reportMissingPart;
    fresh.rereadSettings = running.rereadSettings;
    fresh.server = running.server;
    fresh.discovery = running.discovery;
    fresh.dataCenter = running.dataCenter;
    ReadServerSettings(path, fresh);
    ReadPublishedTexts(path, fresh);
    *read = std::move(fresh);
    return true;
}
