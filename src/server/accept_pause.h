#pragma once

// Holding the TCP accept loop while the service is paused.
//
// The loop waits at this gate before each accept and again before it serves a
// connection it has just accepted, so it is only ever held at a point where it owns no
// lock, no table entry and no session: sessions, discovery, data centers and the
// sampler go on undisturbed. A connection that arrives while paused completes its TCP
// handshake in the listen backlog (or is held after accept) and is served only after
// Continue, the way a stopped accept loop looks to a master.

#include <condition_variable>
#include <mutex>

class PauseGate {
public:
    void Pause();
    void Continue();
    bool Paused();
    // Returns at once when not paused, otherwise when Continue is called.
    void WaitWhilePaused();

private:
    std::mutex lock_;
    std::condition_variable changed_;
    bool paused_ = false;
};

