#include "program/metrics_server.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int Listen_Backlog = 16;
constexpr std::chrono::milliseconds Accept_Pause{100};

enum class Phase { Reading, Writing, Closing };

struct Connection {
    int Fd;
    Phase Step = Phase::Reading;
    Clock::time_point Deadline;
    std::string Received;
    std::string Answer;
    size_t Sent = 0;
};

// A listening socket for the address and port, non-blocking; -1 when none can be made.
int Listen_On(const std::string& address, uint16_t port) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    if (getaddrinfo(address.c_str(), std::to_string(port).c_str(), &hints, &found) != 0)
        return -1;
    int fd = -1;
    for (const addrinfo* a = found; a != nullptr && fd < 0; a = a->ai_next) {
        fd = socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) continue;
        // A restart may bind while the last run's connections linger in TIME_WAIT; the port
        // is never shared with another process (no SO_REUSEPORT).
        const int on = 1;
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        if (bind(fd, a->ai_addr, a->ai_addrlen) != 0 || listen(fd, Listen_Backlog) != 0) {
            close(fd);
            fd = -1;
        }
    }
    freeaddrinfo(found);
    return fd;
}

uint16_t Bound_Port(int fd) {
    sockaddr_storage bound{};
    socklen_t size = sizeof bound;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &size) != 0) return 0;
    if (bound.ss_family == AF_INET6)
        return ntohs(reinterpret_cast<const sockaddr_in6*>(&bound)->sin6_port);
    return ntohs(reinterpret_cast<const sockaddr_in*>(&bound)->sin_port);
}

bool Would_Block() {
    return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
}

} // namespace

Metrics_Http_Server::Metrics_Http_Server(Handler handler, Http_Server_Limits limits)
    : handler_(std::move(handler)), limits_(limits) {}

Metrics_Http_Server::~Metrics_Http_Server() {
    Stop();
}

bool Metrics_Http_Server::Start(const std::string& address, uint16_t port) {
    listen_fd_ = Listen_On(address, port);
    if (listen_fd_ < 0) return false;
    wake_fd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wake_fd_ < 0) {
        close(listen_fd_);
        listen_fd_ = -1;
        return false;
    }
    port_ = Bound_Port(listen_fd_);
    thread_ = std::thread([this] { Run(); });
    return true;
}

void Metrics_Http_Server::Stop() {
    if (thread_.joinable()) {
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = write(wake_fd_, &one, sizeof one);
        thread_.join();
    }
    for (int* fd : {&listen_fd_, &wake_fd_})
        if (*fd >= 0) {
            close(*fd);
            *fd = -1;
        }
}

void Metrics_Http_Server::Run() {
    std::vector<Connection> connections;
    std::vector<pollfd> polled;
    // Out of descriptors, the listening socket stays readable: accepting pauses a while
    // rather than spin.
    Clock::time_point accept_after = Clock::time_point::min();
    for (;;) {
        // The wake descriptor first, then the listening socket while there is room, then one
        // entry per connection in its order.
        polled.assign(1, pollfd{wake_fd_, POLLIN, 0});
        const bool paused = Clock::now() < accept_after;
        const bool accepting = connections.size() < limits_.Max_Connections && !paused;
        if (accepting) polled.push_back(pollfd{listen_fd_, POLLIN, 0});
        const size_t first_connection = polled.size();
        Clock::time_point next_deadline = paused ? accept_after : Clock::time_point::max();
        for (const Connection& c : connections) {
            polled.push_back(pollfd{c.Fd, short(c.Step == Phase::Writing ? POLLOUT : POLLIN), 0});
            next_deadline = std::min(next_deadline, c.Deadline);
        }
        int timeout = -1;
        if (next_deadline != Clock::time_point::max()) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(next_deadline -
                                                                           Clock::now());
            timeout = int(std::max<int64_t>(0, left.count()));
        }
        if (poll(polled.data(), polled.size(), timeout) < 0 && errno != EINTR) break;
        if (polled[0].revents != 0) break;

        const Clock::time_point now = Clock::now();
        for (size_t k = 0; k < connections.size(); ++k) {
            Connection& c = connections[k];
            const short events = polled[first_connection + k].revents;
            bool done = false;
            if (c.Step == Phase::Reading && events != 0) {
                char chunk[2048];
                const ssize_t got = recv(c.Fd, chunk, sizeof chunk, 0);
                if (got == 0 || (got < 0 && !Would_Block())) {
                    done = true;
                } else if (got > 0) {
                    c.Received.append(chunk, size_t(got));
                    const Http_Request request = Read_Request_Head(c.Received);
                    if (request.Head != Http_Head::Incomplete) {
                        const Http_Answer answer = request.Head == Http_Head::Complete
                                                       ? handler_(request)
                                                       : Http_Answer{400, "", ""};
                        c.Answer = Http_Answer_Bytes(answer, request.Method == "HEAD");
                        c.Received.clear();
                        c.Step = Phase::Writing;
                        c.Deadline = now + limits_.Answer_Time;
                    }
                }
            } else if (c.Step == Phase::Writing && events != 0) {
                const ssize_t sent = send(c.Fd, c.Answer.data() + c.Sent, c.Answer.size() - c.Sent,
                                          MSG_NOSIGNAL | MSG_DONTWAIT);
                if (sent < 0 && !Would_Block()) {
                    done = true;
                } else if (sent > 0 && (c.Sent += size_t(sent)) == c.Answer.size()) {
                    // Closed once the client has read the answer and closed its side, so that
                    // bytes it sent beyond the head do not turn the close into a reset that
                    // could drop the answer.
                    shutdown(c.Fd, SHUT_WR);
                    c.Step = Phase::Closing;
                }
            } else if (c.Step == Phase::Closing && events != 0) {
                char chunk[512];
                const ssize_t got = recv(c.Fd, chunk, sizeof chunk, 0);
                done = got == 0 || (got < 0 && !Would_Block());
            }
            if (done || now >= c.Deadline) {
                close(c.Fd);
                c.Fd = -1;
            }
        }
        std::erase_if(connections, [](const Connection& c) { return c.Fd < 0; });

        if (accepting && polled[1].revents != 0) {
            while (connections.size() < limits_.Max_Connections) {
                const int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
                if (fd < 0) {
                    if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM)
                        accept_after = now + Accept_Pause;
                    break;
                }
                connections.push_back(Connection{fd, Phase::Reading, now + limits_.Request_Time,
                                                 {}, {}, 0});
            }
        }
    }
    for (const Connection& c : connections)
        close(c.Fd);
}
