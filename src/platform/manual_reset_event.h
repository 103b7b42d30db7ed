#pragma once

// A manual-reset event: once set it stays set and releases every waiter.

#include <chrono>
#include <condition_variable>
#include <mutex>

class ManualResetEvent {
public:
    void Set() {
        std::lock_guard<std::mutex> hold(lock_);
        set_ = true;
        changed_.notify_all();
    }

    // True when the event was set within timeout.
    bool WaitFor(std::chrono::milliseconds timeout) {
        std::unique_lock<std::mutex> hold(lock_);
        return changed_.wait_for(hold, timeout, [this] { return set_; });
    }

private:
    std::mutex lock_;
    std::condition_variable changed_;
    bool set_ = false;
};
