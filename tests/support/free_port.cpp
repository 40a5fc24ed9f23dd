#include "tests/support/free_port.h"

#include <arpa/inet.h>
#include <fstream>
#include <netinet/in.h>
#include <random>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Whether a socket of the type can be bound to port on 127.0.0.1 now; port 0 takes any, and
// port is set.
bool Bindable(uint16_t& port, int type = SOCK_STREAM) {
    const int fd = socket(AF_INET, type | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    const bool bound = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    socklen_t length = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    close(fd);
    port = ntohs(address.sin_port);
    return bound;
}

// The first port the system hands out to outgoing connections.
uint16_t Ephemeral_Start() {
    std::ifstream range("/proc/sys/net/ipv4/ip_local_port_range");
    unsigned first = 32768;
    range >> first;
    return first > 0 && first < 65536 ? uint16_t(first) : uint16_t(32768);
}

} // namespace

// Below the ephemeral range: a port the system hands out would also be handed to the outgoing
// connections of the tests running beside this one, and one of them could take it before the
// program under test listens on it.
uint16_t Free_Port() {
    constexpr uint16_t Lowest = 20000;
    const uint16_t end = Ephemeral_Start();
    if (end > Lowest + 1000) {
        std::mt19937 pick(std::random_device{}());
        std::uniform_int_distribution<uint16_t> ports(Lowest, uint16_t(end - 1));
        for (int attempt = 0; attempt < 100; ++attempt) {
            uint16_t port = ports(pick);
            // The receiver port takes UDP on the same number.
            if (Bindable(port) && Bindable(port, SOCK_DGRAM)) return port;
        }
    }
    uint16_t any = 0;
    Bindable(any);
    return any;
}
