#include "tests/program/dribbling_client.h"

#include <string>

#include "tests/support/tcp_peer.h"

namespace {

// A head that never ends: its last header line grows for ever.
char Head_Byte(size_t k) {
    static const std::string start = "GET /health HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Pad: ";
    return k < start.size() ? start[k] : 'a';
}

constexpr std::chrono::milliseconds Byte_Gap{100};

} // namespace

Dribbling_Client::Dribbling_Client(uint16_t port, std::chrono::milliseconds limit)
    : thread_([this, port, limit] { Run(port, limit); }) {}

Dribbling_Client::~Dribbling_Client() {
    stop_ = true;
    thread_.join();
}

void Dribbling_Client::Run(uint16_t port, std::chrono::milliseconds limit) {
    const auto until = Clock::now() + limit;
    while (!stop_ && Clock::now() < until) {
        Tcp_Connection connection = Tcp_Connection::To(port);
        if (!connection.Is_Open()) return;
        for (size_t k = 0; !stop_ && Clock::now() < until; ++k) {
            if (!connection.Send(std::string(1, Head_Byte(k)))) break;
            ++bytes_sent_;
            // The gap between bytes, cut short when the server closes the connection.
            if (connection.Read_Byte(Byte_Gap) != -2) {
                ++closed_by_server_;
                break;
            }
        }
    }
}
