#pragma once

// The settings the server's threads act on now: the start-up configuration at first, the
// one a reload built after each reload. A use takes the whole snapshot once (Current)
// and reads what it needs from it, so no reader sees part of one reload and part of
// another; a reload puts a new configuration in force in one step (Replace). A snapshot
// is never changed once made: a reader may keep its copy as long as it likes.

#include <memory>
#include <mutex>

#include "platform/ranked_mutex.h"
#include "server/server_config.h"

class SettingsSnapshot {
public:
    explicit SettingsSnapshot(const ServerConfig& start)
        : current_(std::make_shared<const ServerConfig>(start)) {}
    SettingsSnapshot(const SettingsSnapshot&) = delete;
    SettingsSnapshot& operator=(const SettingsSnapshot&) = delete;

    std::shared_ptr<const ServerConfig> Current() const {
        std::lock_guard<RankedMutex> hold(lock_);
        return current_;
    }
    // The previous snapshot is let go of after the lock, so that freeing it (when this
    // was its last holder) costs no reader a wait.
    void Replace(std::shared_ptr<const ServerConfig> next) {
        {
            std::lock_guard<RankedMutex> hold(lock_);
            current_.swap(next);
        }
    }

private:
    mutable RankedMutex lock_{lock_rank::kSettings, "the settings lock"};
    std::shared_ptr<const ServerConfig> current_;
};
