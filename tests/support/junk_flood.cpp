#include "tests/support/junk_flood.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <random>

namespace {

constexpr size_t Junk_Size = 1 << 20;
constexpr size_t Slice = 64 * 1024;

// A non-blocking connection to 127.0.0.1:port, or -1.
int Connect(uint16_t port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_in remote{};
    remote.sin_family = AF_INET;
    remote.sin_port = htons(port);
    remote.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&remote), sizeof remote) != 0) {
        close(fd);
        return -1;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    return fd;
}

} // namespace

Junk_Flood::Junk_Flood(uint16_t port, int connections) : junk_(Junk_Size, '\0') {
    std::minstd_rand random(20240101);
    for (char& c : junk_)
        c = char(random() >> 8);
    for (int k = 0; k < connections; ++k)
        senders_.emplace_back([this, port, k] { Send_Junk(port, size_t(k) * 7919); });
}

void Junk_Flood::Stop() {
    stop_ = true;
    for (std::thread& sender : senders_)
        sender.join();
    senders_.clear();
}

void Junk_Flood::Send_Junk(uint16_t port, size_t offset) {
    int fd = -1;
    while (!stop_.load()) {
        if (fd < 0) {
            fd = Connect(port);
            if (fd < 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10)); // the port is busy
                continue;
            }
            ++opened_;
        }
        offset = (offset + 4099) % (Junk_Size - Slice);
        const ssize_t sent = send(fd, junk_.data() + offset, Slice, MSG_NOSIGNAL);
        if (sent > 0) {
            bytes_ += uint64_t(sent);
        } else if (sent < 0 && errno == EAGAIN) {
            pollfd ready{fd, POLLOUT, 0};
            poll(&ready, 1, 100);
        } else {
            close(fd); // closed by the other end: open another
            fd = -1;
        }
    }
    if (fd >= 0) close(fd);
}
