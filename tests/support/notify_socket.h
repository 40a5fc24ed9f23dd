#pragma once
// The service manager's end of the notification protocol, for tests: a datagram socket bound to
// the name that goes into NOTIFY_SOCKET (a path, or "@" and an abstract name), each datagram one
// message.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <optional>
#include <string>

class Notify_Socket {
  public:
    explicit Notify_Socket(const std::string& name) {
        fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, name.data(),
                    std::min(name.size(), sizeof address.sun_path - 1));
        if (name.starts_with('@')) address.sun_path[0] = 0;
        const auto length = socklen_t(offsetof(sockaddr_un, sun_path) + name.size());
        bound_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&address), length) == 0;
    }
    ~Notify_Socket() { ::close(fd_); }
    Notify_Socket(const Notify_Socket&) = delete;
    Notify_Socket& operator=(const Notify_Socket&) = delete;

    bool Bound() const { return bound_; }

    // The next message, or nothing within the limit.
    std::optional<std::string> Receive(std::chrono::milliseconds limit) const {
        const timeval wait{time_t(limit.count() / 1000), suseconds_t(limit.count() % 1000 * 1000)};
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        char buffer[512];
        const ssize_t got = ::recv(fd_, buffer, sizeof buffer, 0);
        if (got < 0) return std::nullopt;
        return std::string(buffer, size_t(got));
    }

  private:
    int fd_;
    bool bound_;
};
