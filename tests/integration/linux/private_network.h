#pragma once

// A network namespace of a test's own, entered by one thread: what that thread starts
// (the server under test, the shell that prepares the namespace) runs there too, and
// no packet it sends leaves the machine.

#include <sched.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

// Runs body on a thread of its own that has entered a new network namespace and run
// the shell command prepare there. Returns why that could not be done, or "".
inline std::string InPrivateNetwork(const std::string& prepare, const std::function<void()>& body) {
    std::string why;
    std::thread([&] {
        if (unshare(CLONE_NEWNET) != 0) {
            why = std::string("no network namespace of its own (unshare: ") + std::strerror(errno) + ")";
            return;
        }
        int rc = std::system((prepare + " >/dev/null 2>&1").c_str());
        if (rc != 0) {
            why = "the namespace could not be prepared (" + prepare + " exited " + std::to_string(rc) + ")";
            return;
        }
        body();
    }).join();
    return why;
}
