/*
 * Opens the simulator's end of the output link as a plain descriptor: a TCP listener on an IPv4
 * address, a TCP connection to the receiver, or a serial device in raw 8N1 mode. It also names a
 * socket's peer for printing. Each opener that fails fills error with the failing step and the
 * system's reason, and closes any descriptor it had already opened, so the caller owns only a
 * descriptor it was given back.
 */
#include "tools/automation-sim/sim_links.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

namespace {

// The message is built from errno before close runs, so a failing close cannot change the reason
// reported.
int Fail(std::string& error, const std::string& what, int fd = -1) {
    error = what + ": " + std::strerror(errno);
    if (fd >= 0) close(fd);
    return -1;
}

// Maps a rate to its termios constant. Any rate without its own case, 9600 included, gets B9600.
speed_t Speed(uint32_t baud) {
    switch (baud) {
    case 110:
        return B110;
    case 300:
        return B300;
    case 600:
        return B600;
    case 1200:
        return B1200;
    case 2400:
        return B2400;
    case 4800:
        return B4800;
    case 19200:
        return B19200;
    case 38400:
        return B38400;
    case 57600:
        return B57600;
    case 115200:
        return B115200;
    case 230400:
        return B230400;
    case 460800:
        return B460800;
    case 921600:
        return B921600;
    default:
        return B9600;
    }
}

} // namespace

int Listen_Tcp(const std::string& address, uint16_t port, uint16_t& bound_port,
               std::string& error) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    // Only a numeric IPv4 address is accepted here; a host name is not looked up and fails with
    // this message.
    if (inet_pton(AF_INET, address.c_str(), &addr.sin_addr) != 1) {
        error = "not an IPv4 address: " + address;
        return -1;
    }
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return Fail(error, "socket");
    int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
        return Fail(error, "bind " + address + ":" + std::to_string(port), fd);
    if (listen(fd, 8) != 0) return Fail(error, "listen", fd);
    // With port 0 the kernel picks a free port, so the real one is read back from the socket and
    // handed out in bound_port.
    socklen_t length = sizeof addr;
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length);
    bound_port = ntohs(addr.sin_port);
    return fd;
}

int Connect_Tcp(const std::string& host, uint16_t port, std::string& error) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    int status = getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found);
    if (status != 0) {
        error = "address " + host + ": " + gai_strerror(status);
        return -1;
    }
    // Non-blocking, so connect returns at once with EINPROGRESS and the wait can be bounded by
    // poll; the descriptor stays non-blocking after success.
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        freeaddrinfo(found);
        return Fail(error, "socket");
    }
    int result = connect(fd, found->ai_addr, found->ai_addrlen);
    freeaddrinfo(found);
    if (result != 0 && errno == EINPROGRESS) {
        pollfd p{fd, POLLOUT, 0};
        // Anything but one ready descriptor within 1000 ms, a poll error included, is reported as
        // a timeout.
        if (poll(&p, 1, 1000) != 1) {
            errno = ETIMEDOUT;
            return Fail(error, "connect", fd);
        }
        int so_error = 0;
        socklen_t length = sizeof so_error;
        // Writability alone is not success: SO_ERROR holds the outcome, such as a refusal, and
        // goes into errno so that Fail reports it.
        getsockopt(fd, SOL_SOCKET, SO_ERROR, &so_error, &length);
        errno = so_error;
        result = so_error == 0 ? 0 : -1;
    }
    if (result != 0) return Fail(error, "connect " + host + ":" + std::to_string(port), fd);
    return fd;
}

int Open_Serial(const std::string& device, uint32_t baud, std::string& error) {
    int fd = open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return Fail(error, "open " + device);
    termios tio{};
    if (tcgetattr(fd, &tio) != 0) return Fail(error, "not a serial device: " + device, fd);
    // cfmakeraw turns off line editing, echo and character translation. The flags below then force
    // one stop bit, no parity, no hardware flow control, no hangup on close, eight data bits,
    // ignored modem lines and an enabled receiver.
    cfmakeraw(&tio);
    tio.c_cflag &= ~static_cast<tcflag_t>(CSTOPB | PARENB | CRTSCTS | HUPCL);
    tio.c_cflag |= CS8 | CLOCAL | CREAD;
    cfsetispeed(&tio, Speed(baud));
    cfsetospeed(&tio, Speed(baud));
    if (tcsetattr(fd, TCSANOW, &tio) != 0) return Fail(error, "configure " + device, fd);
    return fd;
}

std::string Peer_Name(int fd) {
    sockaddr_in addr{};
    socklen_t length = sizeof addr;
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&addr), &length) != 0) return "?";
    char text[INET_ADDRSTRLEN] = "?";
    inet_ntop(AF_INET, &addr.sin_addr, text, sizeof text);
    return std::string(text) + ":" + std::to_string(ntohs(addr.sin_port));
}
