#include "tests/support/junk_flood.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <chrono>
#include <random>

#include "tests/support/tcp_peer.h"

namespace {

constexpr size_t Junk_Size = 1 << 20;
constexpr size_t Slice = 64 * 1024;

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
    Tcp_Connection connection;
    while (!stop_.load()) {
        if (!connection.Is_Open()) {
            connection = Tcp_Connection::To(port);
            if (!connection.Is_Open()) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10)); // the port is busy
                continue;
            }
            fcntl(connection.Fd(), F_SETFL, fcntl(connection.Fd(), F_GETFL) | O_NONBLOCK);
            ++opened_;
        }
        offset = (offset + 4099) % (Junk_Size - Slice);
        const ssize_t sent = send(connection.Fd(), junk_.data() + offset, Slice, MSG_NOSIGNAL);
        if (sent > 0) {
            bytes_ += uint64_t(sent);
        } else if (sent < 0 && errno == EAGAIN) {
            pollfd ready{connection.Fd(), POLLOUT, 0};
            poll(&ready, 1, 100);
        } else {
            connection.Close(); // closed by the other end: open another
        }
    }
}
