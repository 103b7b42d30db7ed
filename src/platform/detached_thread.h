#pragma once

// Starting a thread that runs on its own: the server's and the sampler's threads are
// never joined, they end by themselves or with the process.

#include <system_error>
#include <thread>
#include <utility>

// Starts routine(args...) on a detached thread and stores its id in *id when id is
// given. False when no thread could be started.
template <typename Routine, typename... Args>
bool StartDetachedThread(std::thread::id* id, Routine&& routine, Args&&... args) {
    try {
        std::thread thread(std::forward<Routine>(routine), std::forward<Args>(args)...);
        if (id != nullptr) *id = thread.get_id();
        thread.detach();
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}
