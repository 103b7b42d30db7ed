#pragma once

// systemd's side of the notification protocol, for the tests: a Unix datagram socket
// bound to the name NOTIFY_SOCKET will carry (a path, or "@name" for an abstract one),
// and the environment that the server started next inherits.

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string>

class NotifyListener {
public:
    explicit NotifyListener(const std::string& name) : name_(name) {
        fd_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, name.data(), name.size());
        socklen_t length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + name.size());
        if (name[0] == '@') {
            address.sun_path[0] = '\0';
        } else {
            unlink(name.c_str());
            ++length;
        }
        bound_ = fd_ >= 0 && bind(fd_, reinterpret_cast<sockaddr*>(&address), length) == 0;
        setenv("NOTIFY_SOCKET", name.c_str(), 1);
    }
    ~NotifyListener() {
        unsetenv("NOTIFY_SOCKET");
        unsetenv("WATCHDOG_USEC");
        if (fd_ >= 0) close(fd_);
        if (name_[0] != '@') unlink(name_.c_str());
    }
    NotifyListener(const NotifyListener&) = delete;
    NotifyListener& operator=(const NotifyListener&) = delete;

    bool Bound() const { return bound_; }

    // The next notification within timeoutMs; "" when none came.
    std::string Next(int timeoutMs) {
        pollfd wait{fd_, POLLIN, 0};
        if (poll(&wait, 1, timeoutMs) != 1) return "";
        char text[4096];
        ssize_t size = recv(fd_, text, sizeof(text), 0);
        return size > 0 ? std::string(text, static_cast<std::size_t>(size)) : std::string();
    }

    // Reads notifications until one holds line (a whole "KEY=value" line) or timeoutMs
    // has passed; that notification, or "".
    std::string WaitFor(const std::string& line, int timeoutMs) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                end - std::chrono::steady_clock::now());
            if (left.count() <= 0) return "";
            std::string got = Next(static_cast<int>(left.count()));
            if (HasLine(got, line)) return got;
        }
    }

    static bool HasLine(const std::string& notification, const std::string& line) {
        return ("\n" + notification + "\n").find("\n" + line + "\n") != std::string::npos;
    }

private:
    std::string name_;
    int fd_ = -1;
    bool bound_ = false;
};
