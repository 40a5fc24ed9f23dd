/*
 * Starts the automation-sim binary with its standard output piped back, and offers TCP endpoints
 * on the loopback address for talking to it from either side. Sim_Process reads the child's output
 * into a buffer and hands it out line by line, so Ready_Port and later Line calls share that
 * buffer. Exit_Status records the child's status, so the destructor does not kill a child that was
 * already reaped. Peer connects to a port the simulator announces, while Listener waits for the
 * simulator to connect to it. Each blocking wait is bounded by Deadline, counted from the start of
 * that call.
 */
#pragma once
// automation-sim as a child process for the tests: its standard output read line by line,
// and a tiny TCP peer on 127.0.0.1. Every wait has a deadline.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

extern char** environ;

namespace sim_test {

constexpr auto Deadline = std::chrono::seconds(10);

// Clamps a passed deadline to 0 so poll returns at once; a negative timeout would make poll wait
// without limit.
inline int Remaining_Ms(std::chrono::steady_clock::time_point until) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        until - std::chrono::steady_clock::now());
    return left.count() < 0 ? 0 : static_cast<int>(left.count());
}

class Sim_Process {
  public:
    explicit Sim_Process(const std::vector<std::string>& args) {
        const char* bin = std::getenv("MORVEL_BIN_DIR");
        // Falls back to the working directory when MORVEL_BIN_DIR is unset.
        std::string path = std::string(bin ? bin : ".") + "/automation-sim";
        int out[2];
        if (pipe(out) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        // In the child, stdout becomes the pipe's write end and the read end is closed, so only
        // the parent reads.
        posix_spawn_file_actions_addclose(&actions, out[0]);
        std::vector<char*> argv{path.data()};
        // argv needs non-const char pointers, so the arguments are copied into strings owned here
        // for the spawn call.
        std::vector<std::string> copy = args;
        for (std::string& a : copy)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawn(&pid_, path.c_str(), &actions, nullptr, argv.data(), environ) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        // The parent drops its write end so read returns 0 once the child exits; otherwise Line
        // would wait out the whole deadline.
        close(out[1]);
        out_ = out[0];
    }
    ~Sim_Process() {
        // Skips a child whose status Exit_Status already collected; any other child is killed and
        // reaped so no zombie remains.
        if (pid_ > 0 && !status_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (out_ >= 0) close(out_);
    }

    bool Started() const { return pid_ > 0; }
    pid_t Pid() const { return pid_; }

    // The next line of its standard output, without the newline; nothing at its end or after
    // the deadline.
    std::optional<std::string> Line() {
        auto until = std::chrono::steady_clock::now() + Deadline;
        while (true) {
            // Serves lines already buffered before reading more, since one read may bring several
            // lines or only part of one.
            std::size_t newline = buffer_.find('\n');
            if (newline != std::string::npos) {
                std::string line = buffer_.substr(0, newline);
                buffer_.erase(0, newline + 1);
                return line;
            }
            pollfd p{out_, POLLIN, 0};
            if (poll(&p, 1, Remaining_Ms(until)) <= 0) return std::nullopt;
            char chunk[512];
            ssize_t n = read(out_, chunk, sizeof chunk);
            // Zero means end of file: the child closed its output.
            if (n <= 0) return std::nullopt;
            buffer_.append(chunk, static_cast<std::size_t>(n));
        }
    }

    // The port from its "ready ... port=N" line.
    uint16_t Ready_Port() {
        std::optional<std::string> line = Line();
        if (!line) return 0;
        // For "ready port=5000", the text after "port=" is "5000"; stoi stops at the first
        // non-digit, so trailing words do no harm.
        std::size_t at = line->find("port=");
        return at == std::string::npos ? 0 : static_cast<uint16_t>(std::stoi(line->substr(at + 5)));
    }

    // Its exit status, or -1 when it does not end before the deadline.
    int Exit_Status() {
        auto until = std::chrono::steady_clock::now() + Deadline;
        while (!status_) {
            int status = 0;
            pid_t done = waitpid(pid_, &status, WNOHANG);
            if (done == pid_) {
                // A child ended by a signal gets 128 plus the signal number, so SIGKILL (9) gives
                // 137.
                status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                break;
            }
            if (Remaining_Ms(until) == 0) return -1;
            // Checks without blocking every 5 ms so the deadline is still honoured.
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return *status_;
    }

  private:
    pid_t pid_ = -1;
    int out_ = -1;
    std::string buffer_;
    std::optional<int> status_;
};

// A TCP peer of the simulator on 127.0.0.1.
class Peer {
  public:
    explicit Peer(int fd) : fd_(fd) {}
    Peer(const Peer&) = delete;
    ~Peer() {
        if (fd_ >= 0) close(fd_);
    }

    static Peer Connect(uint16_t port) {
        int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(port);
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
            close(fd);
            fd = -1;
        }
        // Returned as a prvalue, so C++17 builds it in place even though copying is deleted.
        return Peer(fd);
    }

    bool Is_Open() const { return fd_ >= 0; }
    bool Send(std::string_view bytes) {
        // MSG_NOSIGNAL turns a write to a closed socket into an error instead of SIGPIPE; the
        // result is true only when a single call sends every byte.
        return send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) ==
               static_cast<ssize_t>(bytes.size());
    }

    // The next answer byte; -1 when the simulator closed the connection, -2 after the deadline.
    int Answer() {
        pollfd p{fd_, POLLIN, 0};
        // Each call gets its own full deadline.
        if (poll(&p, 1, Remaining_Ms(std::chrono::steady_clock::now() + Deadline)) <= 0) return -2;
        unsigned char byte = 0;
        ssize_t n = recv(fd_, &byte, 1, 0);
        // recv returns 0 when the simulator closed the connection, which maps to -1.
        return n == 1 ? byte : -1;
    }

  private:
    int fd_;
};

// A listening socket on 127.0.0.1 with a free port, for the simulator's --connect.
class Listener {
  public:
    Listener() {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Port 0 from the zeroed address lets the system choose a free port, which getsockname
        // then reports.
        bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        listen(fd_, 1);
        socklen_t length = sizeof addr;
        getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &length);
        port_ = ntohs(addr.sin_port);
    }
    ~Listener() { close(fd_); }
    uint16_t Port() const { return port_; }

    // The simulator's connection, or a closed peer after the deadline.
    Peer Accept() {
        pollfd p{fd_, POLLIN, 0};
        // Waiting in poll first keeps accept from blocking past the deadline.
        if (poll(&p, 1, Remaining_Ms(std::chrono::steady_clock::now() + Deadline)) <= 0)
            return Peer(-1);
        return Peer(accept(fd_, nullptr, nullptr));
    }

  private:
    int fd_;
    uint16_t port_ = 0;
};

} // namespace sim_test
