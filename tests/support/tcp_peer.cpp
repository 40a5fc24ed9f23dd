#include "tests/support/tcp_peer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <utility>

Tcp_Connection::Tcp_Connection(int fd) : fd_(fd) {
    const int on = 1;
    setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

Tcp_Connection::Tcp_Connection(Tcp_Connection&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), buffer_(std::move(other.buffer_)), eof_(other.eof_) {}

Tcp_Connection& Tcp_Connection::operator=(Tcp_Connection&& other) noexcept {
    std::swap(fd_, other.fd_);
    std::swap(buffer_, other.buffer_);
    std::swap(eof_, other.eof_);
    return *this;
}

Tcp_Connection Tcp_Connection::To(uint16_t port, const char* from) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    inet_pton(AF_INET, from, &local.sin_addr);
    bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local);
    sockaddr_in remote{};
    remote.sin_family = AF_INET;
    remote.sin_port = htons(port);
    remote.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&remote), sizeof remote) != 0) {
        close(fd);
        return Tcp_Connection();
    }
    // While nothing listens on the port, a connect from the same address whose ephemeral port
    // happens to be that port connects the socket to itself; a caller retrying until the program
    // listens would then wait on its own echo.
    sockaddr_in bound{};
    socklen_t size = sizeof bound;
    getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &size);
    if (bound.sin_port == remote.sin_port && bound.sin_addr.s_addr == remote.sin_addr.s_addr) {
        close(fd);
        return Tcp_Connection();
    }
    return Tcp_Connection(fd);
}

void Tcp_Connection::Close() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
}

bool Tcp_Connection::Send(std::string_view bytes) {
    return fd_ >= 0 && send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) ==
                           static_cast<ssize_t>(bytes.size());
}

std::optional<std::string> Tcp_Connection::Read_Until(char delimiter,
                                                      std::chrono::milliseconds limit) {
    const auto until = Clock::now() + limit;
    for (;;) {
        const size_t end = buffer_.find(delimiter);
        if (end != std::string::npos) {
            std::string piece = buffer_.substr(0, end + 1);
            buffer_.erase(0, end + 1);
            return piece;
        }
        if (!Fill(until)) return std::nullopt;
    }
}

int Tcp_Connection::Read_Byte(std::chrono::milliseconds limit) {
    if (buffer_.empty() && !Fill(Clock::now() + limit)) return eof_ ? -1 : -2;
    const auto byte = static_cast<unsigned char>(buffer_.front());
    buffer_.erase(0, 1);
    return byte;
}

std::optional<std::string> Tcp_Connection::Read_Some(std::chrono::milliseconds limit) {
    if (buffer_.empty() && !Fill(Clock::now() + limit)) return std::nullopt;
    return std::exchange(buffer_, {});
}

bool Tcp_Connection::Closed_By_Peer(std::chrono::milliseconds limit) {
    const auto until = Clock::now() + limit;
    while (Fill(until))
        buffer_.clear();
    return eof_;
}

bool Tcp_Connection::Fill(Clock::time_point until) {
    if (fd_ < 0 || eof_) return false;
    pollfd ready{fd_, POLLIN, 0};
    if (poll(&ready, 1, Remaining_Ms(until)) <= 0) return false;
    char chunk[4096];
    const ssize_t n = recv(fd_, chunk, sizeof chunk, 0);
    if (n <= 0) {
        eof_ = true;
        return false;
    }
    buffer_.append(chunk, static_cast<size_t>(n));
    return true;
}

Tcp_Listener::Tcp_Listener() {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    listen(fd_, 4);
    socklen_t length = sizeof address;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
}

Tcp_Listener::~Tcp_Listener() {
    close(fd_);
}

Tcp_Connection Tcp_Listener::Accept(std::chrono::milliseconds limit) {
    pollfd ready{fd_, POLLIN, 0};
    if (poll(&ready, 1, static_cast<int>(limit.count())) <= 0) return Tcp_Connection();
    return Tcp_Connection(accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC));
}
