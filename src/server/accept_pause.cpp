#include "server/accept_pause.h"


void PauseGate::Pause() {
    std::lock_guard<std::mutex> hold(lock_);
    paused_ = true;
}

void PauseGate::Continue() {
    std::lock_guard<std::mutex> hold(lock_);
    paused_ = false;
    changed_.notify_all();
}

bool PauseGate::Paused() {
    std::lock_guard<std::mutex> hold(lock_);
    return paused_;
}

void PauseGate::WaitWhilePaused() {
    std::unique_lock<std::mutex> hold(lock_);
    changed_.wait(hold, [this] { return !paused_; });
}
