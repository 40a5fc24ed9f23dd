/*
 * Holds the panel's side of one link to the receiver. Connect (TCP) or Connect_Datagram (UDP)
 * opens a non-blocking IPv4 socket. Send writes all the bytes, waiting for room when the socket is
 * full. Read_Answer gathers received bytes in pending_ until a whole answer from LF to CR is there
 * and keeps later bytes for the next call. Close drops both the socket and pending_; the move
 * operations hand both over and leave the source closed. Wait_Closed reads until the peer closes
 * the link.
 */
#include "tools/common/panel_link.h"

#include "receiver/core/dc09_framing.h"

#include <arpa/inet.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The result is clamped at zero because a negative poll timeout would wait without end.
int Milliseconds_Left(std::chrono::steady_clock::time_point until) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        until - std::chrono::steady_clock::now());
    return left.count() <= 0 ? 0 : int(left.count());
}

} // namespace

Panel_Link::Panel_Link(Panel_Link&& other) noexcept
    : fd_(other.fd_), pending_(std::move(other.pending_)) {
    // Leaving -1 in the source keeps its destructor from closing the socket that was moved over.
    other.fd_ = -1;
}

Panel_Link& Panel_Link::operator=(Panel_Link&& other) noexcept {
    // Without this check a self-move would close the very socket it keeps.
    if (this != &other) {
        Close();
        fd_ = other.fd_;
        pending_ = std::move(other.pending_);
        other.fd_ = -1;
    }
    return *this;
}

Panel_Link::~Panel_Link() {
    Close();
}

void Panel_Link::Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    // Bytes left over from an earlier link must not start an answer on the next one.
    pending_.clear();
}

namespace {

// The host's first IPv4 address with the port; "" or the problem.
std::string Resolve(const std::string& host, uint16_t port, int type, sockaddr_in& address) {
    addrinfo hints{};
    // Asking for AF_INET only makes ai_addr a sockaddr_in. The first result is taken, and the port
    // is set afterwards because no service is passed.
    hints.ai_family = AF_INET;
    hints.ai_socktype = type;
    addrinfo* found = nullptr;
    if (const int error = getaddrinfo(host.c_str(), nullptr, &hints, &found); error != 0)
        return host + ": " + gai_strerror(error);
    address = *reinterpret_cast<const sockaddr_in*>(found->ai_addr);
    freeaddrinfo(found);
    address.sin_port = htons(port);
    return "";
}

} // namespace

std::string Panel_Link::Connect_Datagram(const std::string& host, uint16_t port) {
    Close();
    sockaddr_in address{};
    if (std::string error = Resolve(host, port, SOCK_DGRAM, address); !error.empty()) return error;
    fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd_ < 0) return std::string("socket: ") + std::strerror(errno);
    // Connecting a UDP socket fixes its peer, so send and recv need no address and datagrams from
    // other senders are not received.
    if (::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        const int error = errno;
        Close();
        return std::string("connect: ") + std::strerror(error);
    }
    return "";
}

std::string Panel_Link::Connect(const std::string& host, uint16_t port,
                                std::chrono::milliseconds timeout, const std::string& local_address,
                                uint16_t local_port) {
    Close();
    sockaddr_in address{};
    if (std::string error = Resolve(host, port, SOCK_STREAM, address); !error.empty()) return error;

    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd_ < 0) return std::string("socket: ") + std::strerror(errno);
    // inet_pton takes only a numeric address. Local port 0 leaves the choice of port to the
    // system.
    if (!local_address.empty()) {
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_port = htons(local_port);
        if (::inet_pton(AF_INET, local_address.c_str(), &local.sin_addr) != 1 ||
            ::bind(fd_, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
            const int error = errno;
            Close();
            return "bind " + local_address + ": " + std::strerror(error);
        }
    }
    // A non-blocking connect normally reports EINPROGRESS; the poll below bounds the wait by
    // timeout.
    if (::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 &&
        errno != EINPROGRESS) {
        const int error = errno;
        Close();
        return std::string("connect: ") + std::strerror(error);
    }
    // Writable means the connect has finished, whether it succeeded or not; SO_ERROR tells which.
    pollfd ready{fd_, POLLOUT, 0};
    if (::poll(&ready, 1, int(timeout.count())) <= 0) {
        Close();
        return "connect: no connection within " + std::to_string(timeout.count()) + " ms";
    }
    int error = 0;
    socklen_t size = sizeof error;
    ::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &error, &size);
    if (error != 0) {
        Close();
        return std::string("connect: ") + std::strerror(error);
    }
    const int on = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    return "";
}

bool Panel_Link::Send(std::string_view bytes) {
    while (!bytes.empty()) {
        // MSG_NOSIGNAL turns a write to a closed peer into an error instead of SIGPIPE. Partial
        // writes loop until every byte is sent.
        const ssize_t sent = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent < 0 && errno == EAGAIN) {
            pollfd ready{fd_, POLLOUT, 0};
            // A full socket may wait up to 5 s for room; no room in that time, like any other
            // error or a zero-byte send, gives false.
            if (::poll(&ready, 1, 5000) <= 0) return false;
            continue;
        }
        if (sent <= 0) return false;
        bytes.remove_prefix(size_t(sent));
    }
    return true;
}

Panel_Link::Read_Result Panel_Link::Receive(std::chrono::steady_clock::time_point until) {
    pollfd ready{fd_, POLLIN, 0};
    const int polled = ::poll(&ready, 1, Milliseconds_Left(until));
    if (polled == 0) return Read_Result::Timeout;
    // EINTR and EAGAIN come back as Timeout so that the caller's loop checks its deadline again
    // instead of failing.
    if (polled < 0) return errno == EINTR ? Read_Result::Timeout : Read_Result::Error;
    char chunk[4096];
    // Each call appends at most 4096 bytes; a longer answer arrives over several calls.
    const ssize_t got = ::recv(fd_, chunk, sizeof chunk, 0);
    if (got == 0) return Read_Result::Closed;
    if (got < 0)
        return errno == EAGAIN       ? Read_Result::Timeout
               : errno == ECONNRESET ? Read_Result::Closed
                                     : Read_Result::Error;
    pending_.append(chunk, size_t(got));
    return Read_Result::Answer;
}

namespace {

// The CR that ends the answer whose LF is at start in bytes, or npos when it has not all come.
// An answer with a binary CRC is cut by its length: its CRC bytes may be a CR. Any other is
// cut at the first CR, so that a broken one still comes out whole for the check.
size_t Answer_End(const std::string& bytes, size_t start) {
    const auto* const at = reinterpret_cast<const uint8_t*>(bytes.data()) + start;
    const size_t held = bytes.size() - start;
    const DC9_Frame_Head head = Read_DC9_Frame_Head(at, held);
    if (head.What == DC9_Frame_Head::State::Complete && head.Binary_Crc) {
        // Cr is counted from the LF, so a value at or beyond the bytes held means the answer has
        // not all come yet.
        const size_t cr = Place_DC9_Frame_Cr(at, head.Quote, head.Length, held, head.Crc).Cr;
        return cr < held ? start + cr : std::string::npos;
    }
    return bytes.find('\r', start);
}

} // namespace

Panel_Link::Read_Result Panel_Link::Read_Answer(std::string& answer,
                                                std::chrono::milliseconds timeout) {
    const auto until = std::chrono::steady_clock::now() + timeout;
    while (true) {
        const size_t start = pending_.find('\n');
        const size_t end = start == std::string::npos ? start : Answer_End(pending_, start);
        if (end != std::string::npos) {
            // erase starts at 0, so any bytes before the LF are dropped along with the answer.
            // With "xx\n...\r\nAB" pending, the answer is "\n...\r" and "\nAB" remains.
            answer = pending_.substr(start, end + 1 - start);
            pending_.erase(0, end + 1);
            return Read_Result::Answer;
        }
        // At least one look, also with no time left.
        const Read_Result got = Receive(until);
        if (got == Read_Result::Answer) continue;
        // A Timeout before the deadline (EINTR or EAGAIN) tries again; Closed, Error or the
        // deadline ends the wait.
        if (got != Read_Result::Timeout || std::chrono::steady_clock::now() >= until) return got;
    }
}

bool Panel_Link::Wait_Closed(std::chrono::milliseconds timeout) {
    const auto until = std::chrono::steady_clock::now() + timeout;
    while (true) {
        // Bytes that still arrive are only added to pending_. An error counts as closed, and false
        // comes only from a timeout at the deadline.
        const Read_Result got = Receive(until);
        if (got == Read_Result::Closed || got == Read_Result::Error) return true;
        if (got == Read_Result::Timeout && std::chrono::steady_clock::now() >= until) return false;
    }
}
