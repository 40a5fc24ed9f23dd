#pragma once
// The service manager's end of the notification protocol, for tests: a datagram socket in a
// temporary folder whose path goes into the program's NOTIFY_SOCKET, each datagram one message.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <optional>
#include <string>

class Notify_Socket {
  public:
    explicit Notify_Socket(const std::string& path) {
        fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        bound_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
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
