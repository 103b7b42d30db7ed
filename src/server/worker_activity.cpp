#include "server/worker_activity.h"

void WorkerActivity::Begin() {
    Touch();
    std::lock_guard<std::mutex> hold(lock_);
    running_.store(true);
}

void WorkerActivity::End() {
    {
        std::lock_guard<std::mutex> hold(lock_);
        running_.store(false);
    }
    changed_.notify_all();
}

bool WorkerActivity::WaitWhileActive(std::chrono::milliseconds idleLimit) {
    std::unique_lock<std::mutex> hold(lock_);
    for (;;) {
        if (!running_.load()) return true;
        // Activity since the last look moves the deadline on: sleep again until then.
        Clock::time_point deadline = LastActivity() + idleLimit;
        if (Clock::now() >= deadline) return false;
        changed_.wait_until(hold, deadline);
    }
}

bool WorkerActivity::WaitForEnd(std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> hold(lock_);
    return changed_.wait_for(hold, limit, [this] { return !running_.load(); });
}
