#pragma once

// Waiting for what another thread or process does, without one long fixed sleep.

#include <chrono>
#include <thread>

// Checks condition every step until it holds or limit has passed; the limit only
// guards against a hang.
template <typename Condition>
bool Within(std::chrono::milliseconds limit, Condition condition,
            std::chrono::milliseconds step = std::chrono::milliseconds(50)) {
    for (auto waited = std::chrono::milliseconds(0); waited < limit; waited += step) {
        if (condition()) return true;
        std::this_thread::sleep_for(step);
    }
    return condition();
}

// Up to 10 s in 10 ms steps: for the server threads that tests run in this process.
template <typename Condition>
bool Eventually(Condition condition) {
    return Within(std::chrono::milliseconds(10000), condition, std::chrono::milliseconds(10));
}
