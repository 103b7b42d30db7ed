// The gate that holds the accept loop while the service is paused.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "server/accept_pause.h"

namespace {

using namespace std::chrono_literals;

// Runs one pass through the gate on a thread of its own; true once it went through.
class GatePass {
public:
    explicit GatePass(PauseGate& gate) : thread_([this, &gate] {
        gate.WaitWhilePaused();
        through_ = true;
    }) {}
    ~GatePass() { thread_.join(); }
    bool ThroughWithin(std::chrono::milliseconds limit) {
        for (auto waited = 0ms; waited < limit && !through_; waited += 5ms) std::this_thread::sleep_for(5ms);
        return through_;
    }

private:
    std::atomic<bool> through_{false};
    std::thread thread_;
};

TEST(AcceptPause, OpenGateLetsTheLoopThroughAtOnce) {
    PauseGate gate;
    GatePass pass(gate);
    EXPECT_TRUE(pass.ThroughWithin(2000ms));
}

TEST(RealTimeAcceptPause, PausedGateHoldsUntilOneContinueAfterTwoPauses) {
    PauseGate gate;
    gate.Pause();
    gate.Pause();  // a second pause changes nothing
    EXPECT_TRUE(gate.Paused());
    GatePass pass(gate);
    EXPECT_FALSE(pass.ThroughWithin(200ms));
    gate.Continue();
    EXPECT_TRUE(pass.ThroughWithin(2000ms));
    EXPECT_FALSE(gate.Paused());
}

}  // namespace
