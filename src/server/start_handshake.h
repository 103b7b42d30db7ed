#pragma once

// How a session tells the side that started it that it runs. The starting side arms
// the record's start signal before it starts the session and waits for it; when the
// wait ends the signal is dropped, so a session that starts late finds nothing to set.

#include <chrono>
#include <memory>

#include "platform/manual_reset_event.h"
#include "server/connection.h"

class StartHandshake {
public:
    explicit StartHandshake(ConnectionRecord& record);
    ~StartHandshake();
    StartHandshake(const StartHandshake&) = delete;
    StartHandshake& operator=(const StartHandshake&) = delete;

    // True when the session said it runs within limit.
    bool Wait(std::chrono::milliseconds limit) { return started_->WaitFor(limit); }

private:
    ConnectionRecord& record_;
    std::shared_ptr<ManualResetEvent> started_;
};

// The session's side: sets the signal when one is armed.
void SignalStarted(ConnectionRecord& record);
