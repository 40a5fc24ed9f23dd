#pragma once
// The real program with its data in a temporary folder, a panel (dc09-send) that sends DC-09
// frames to its receiver port, and the automation software on the other side of its output
// link, all on 127.0.0.1. Every wait has a deadline; nothing sleeps a fixed time to let things
// happen.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "records/event_record.h"
#include "records/object_record.h"

extern char** environ;

namespace e2e {

using Clock = std::chrono::steady_clock;
constexpr auto Deadline = std::chrono::seconds(20);

inline int Remaining_Ms(Clock::time_point until) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
    return left.count() < 0 ? 0 : int(left.count());
}

// Polls the condition every 10 ms until it holds or the deadline passes.
template <typename Condition>
bool Wait_Until(Condition condition, std::chrono::milliseconds limit = Deadline) {
    const auto until = Clock::now() + limit;
    while (!condition()) {
        if (Clock::now() >= until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// A port on 127.0.0.1 that nobody listens on right now.
inline uint16_t Free_Port() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    close(fd);
    return ntohs(address.sin_port);
}

inline std::string Bin(const std::string& program) {
    const char* bin = std::getenv("MORVEL_BIN_DIR");
    return std::string(bin ? bin : ".") + "/" + program;
}

// ---- A TCP connection with bounded reads.

class Connection {
  public:
    Connection() = default;
    explicit Connection(int fd) : fd_(fd) {
        const int on = 1;
        setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    }
    Connection(Connection&& other) noexcept : fd_(other.fd_), buffer_(std::move(other.buffer_)) {
        other.fd_ = -1;
    }
    Connection& operator=(Connection&& other) noexcept {
        std::swap(fd_, other.fd_);
        std::swap(buffer_, other.buffer_);
        return *this;
    }
    ~Connection() { Close(); }

    // Connects to 127.0.0.1:port, from the loopback address `from`.
    static Connection To(uint16_t port, const char* from = "127.0.0.1") {
        const int fd = socket(AF_INET, SOCK_STREAM, 0);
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
            return Connection();
        }
        return Connection(fd);
    }

    bool Is_Open() const { return fd_ >= 0; }
    void Close() {
        if (fd_ >= 0) close(fd_);
        fd_ = -1;
    }

    bool Send(std::string_view bytes) {
        return fd_ >= 0 &&
               send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == ssize_t(bytes.size());
    }

    // Bytes up to and including the delimiter; nothing after the deadline or at the end.
    std::optional<std::string> Read_Until(char delimiter,
                                          std::chrono::milliseconds limit = Deadline) {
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

    // Whether the peer closes the connection before the deadline (bytes before that dropped).
    bool Closed_By_Peer(std::chrono::milliseconds limit = Deadline) {
        const auto until = Clock::now() + limit;
        while (Fill(until))
            buffer_.clear();
        return eof_;
    }

  private:
    bool Fill(Clock::time_point until) {
        if (fd_ < 0 || eof_) return false;
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, Remaining_Ms(until)) <= 0) return false;
        char chunk[4096];
        const ssize_t n = recv(fd_, chunk, sizeof chunk, 0);
        if (n <= 0) {
            eof_ = true;
            return false;
        }
        buffer_.append(chunk, size_t(n));
        return true;
    }

    int fd_ = -1;
    std::string buffer_;
    bool eof_ = false;
};

// A listening socket on 127.0.0.1 with a free port: the automation software in client mode.
class Listener {
  public:
    Listener() {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        listen(fd_, 4);
        socklen_t length = sizeof address;
        getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
    }
    ~Listener() { close(fd_); }
    uint16_t Port() const { return port_; }

    Connection Accept(std::chrono::milliseconds limit = Deadline) {
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, int(limit.count())) <= 0) return Connection();
        return Connection(accept(fd_, nullptr, nullptr));
    }

  private:
    int fd_ = -1;
    uint16_t port_ = 0;
};

// ---- The automation software: reads MLR2 lines (ending in 0x14) and answers them.

constexpr char DC4 = 0x14;
constexpr char ACK = 0x06;
constexpr char NAK = 0x15;
inline const std::string Heartbeat = std::string("101000           @    ") + DC4;

// The MLR2-DG line of a Contact ID event from receiver 1, line 1.
inline std::string Report(const std::string& account, const std::string& qualifier_event,
                          const std::string& group = "01", const std::string& zone = "015") {
    const char letter = qualifier_event[0] == '1' ? 'E' : qualifier_event[0] == '3' ? 'R' : 'P';
    return "5011 18" + account.substr(0, 4) + letter + qualifier_event.substr(1) + group + zone +
           DC4;
}

// Connects to the automation server port, retrying until the program listens.
inline Connection Connect_Automation(uint16_t port, const char* from = "127.0.0.1") {
    Connection connection;
    Wait_Until([&] {
        connection = Connection::To(port, from);
        return connection.Is_Open();
    });
    return connection;
}

// The next line, or "" after the deadline; heartbeats answered 0x06 and skipped when asked.
inline std::string Next_Line(Connection& automation, bool skip_heartbeats = false,
                             std::chrono::milliseconds limit = Deadline) {
    for (;;) {
        const auto line = automation.Read_Until(DC4, limit);
        if (!line) return "";
        if (!skip_heartbeats || *line != Heartbeat) return *line;
        automation.Send(std::string(1, ACK));
    }
}

// ---- Spawning the programs under test.

// Starts the program in the directory with its standard output and error in files.
inline pid_t Spawn(const std::string& program, const std::vector<std::string>& arguments,
                   std::vector<std::string> environment, const std::filesystem::path& directory,
                   const std::filesystem::path& output, const std::filesystem::path& errors) {
    std::vector<char*> envp;
    for (std::string& e : environment)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> copy{program};
    copy.insert(copy.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& a : copy)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errors.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = -1;
    if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// The exit code, or -1 (and the process killed) when it has not ended within the limit.
inline int Wait_For_Exit(pid_t pid, std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    int status = 0;
    if (!Wait_Until([&] { return waitpid(pid, &status, WNOHANG) == pid; }, limit)) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

inline std::vector<std::string> Environment() {
    std::vector<std::string> environment;
    for (char** variable = environ; *variable != nullptr; ++variable)
        environment.emplace_back(*variable);
    return environment;
}

// ---- A panel: dc09-send, one frame a call, each answered before the call returns.

class Panel {
  public:
    explicit Panel(uint16_t receiver_port) : port_(receiver_port) {}

    // A Contact ID event ("1130" and the like) of the account; whether it was acknowledged.
    bool Event(const std::string& account, const std::string& qualifier_event,
               const std::string& group = "01", const std::string& zone = "015") {
        return Send(
            {"--account", account, "--event", qualifier_event, "--group", group, "--zone", zone});
    }

    // A link test of the account; whether it was acknowledged.
    bool Link_Test(const std::string& account) { return Send({"--account", account}); }

  private:
    bool Send(std::vector<std::string> frame) {
        frame.insert(frame.end(),
                     {"--port", std::to_string(port_), "--sequence",
                      std::to_string(++sequence_ % 10000), "--expect", "ACK", "--quiet"});
        // Until the receiver port is open, dc09-send cannot reach it (exit status 3).
        int code = 3;
        Wait_Until([&] {
            const pid_t pid =
                Spawn(Bin("dc09-send"), frame, Environment(),
                      std::filesystem::temp_directory_path(), "/dev/null", "/dev/null");
            code = pid > 0 ? Wait_For_Exit(pid) : -1;
            return code != 3;
        });
        return code == 0;
    }

    uint16_t port_;
    unsigned sequence_ = 0;
};

// ---- The program.

class Morvel {
  public:
    Morvel() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "morvel-e2e-XXXXXX").string();
        root_ = mkdtemp(pattern.data());
        std::filesystem::create_directories(root_ / "data");
        std::filesystem::create_directories(root_ / "run");
        std::filesystem::permissions(root_ / "run", std::filesystem::perms::owner_all);
    }
    ~Morvel() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }
    Morvel(const Morvel&) = delete;
    Morvel& operator=(const Morvel&) = delete;

    std::string Data() const { return (root_ / "data" / "Zelvan SIA-IP Receiver").string() + "/"; }
    std::string Ring_File() const { return Data() + "tavrel.dat"; }
    std::string Object_File() const { return Data() + "latevn.dat"; }

    // `morvel --set ...`; the exit code.
    int Set(const std::vector<std::string>& assignments) {
        std::vector<std::string> arguments{"--set"};
        arguments.insert(arguments.end(), assignments.begin(), assignments.end());
        const pid_t pid = Spawn(arguments, root_ / "set.out");
        return pid > 0 ? Wait_For_Exit(pid) : -1;
    }

    // Starts the receiver headless; its log lines go to a file that Log reads.
    bool Start() {
        ++runs_;
        pid_ = Spawn({"--headless"}, Output());
        return pid_ > 0;
    }

    // SIGTERM, then the orderly shutdown; the exit code, or -1 when it did not end in time.
    int Stop() {
        if (pid_ <= 0) return -1;
        kill(pid_, SIGTERM);
        const int code = Wait_For_Exit(pid_);
        pid_ = -1;
        return code;
    }

    // The texts of this run's log lines, without their time stamps.
    std::vector<std::string> Log() const {
        std::ifstream file(Output());
        std::vector<std::string> lines;
        for (std::string line; std::getline(file, line);)
            if (line.size() > 21 && line[4] == '-' && line[19] == ' ')
                lines.push_back(line.substr(21));
        return lines;
    }

    size_t Count(const std::string& text) const {
        size_t n = 0;
        for (const std::string& line : Log())
            n += line == text;
        return n;
    }

    bool Wait_For_Log(const std::string& text, size_t times = 1) const {
        return Wait_Until([&] { return Count(text) >= times; });
    }

    std::string Error_Output() const {
        std::ifstream file(Output().string() + ".err");
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }

    // The Status byte of a slot in the ring file.
    uint8_t File_Status(uint32_t slot) const {
        std::ifstream file(Ring_File(), std::ios::binary);
        file.seekg(std::streamoff(4 + sizeof(Event_Record) * slot));
        return uint8_t(file.get());
    }

    void Write_File(const std::string& path, const void* data, size_t size) const {
        std::filesystem::create_directories(Data());
        std::ofstream(path, std::ios::binary)
            .write(static_cast<const char*>(data), std::streamsize(size));
    }

  private:
    std::filesystem::path Output() const {
        return root_ / ("run-" + std::to_string(runs_) + ".out");
    }

    // The program with its data and runtime folders here and no display; its working folder
    // holds no notify.wav, so it stays silent.
    pid_t Spawn(const std::vector<std::string>& arguments, const std::filesystem::path& output) {
        std::vector<std::string> environment;
        for (const std::string& entry : e2e::Environment())
            if (!entry.starts_with("XDG_DATA_HOME=") && !entry.starts_with("XDG_RUNTIME_DIR=") &&
                !entry.starts_with("DISPLAY=") && !entry.starts_with("WAYLAND_DISPLAY=") &&
                !entry.starts_with("QT_QPA_PLATFORM="))
                environment.push_back(entry);
        environment.push_back("XDG_DATA_HOME=" + (root_ / "data").string());
        environment.push_back("XDG_RUNTIME_DIR=" + (root_ / "run").string());
        return e2e::Spawn(Bin("morvel"), arguments, environment, root_, output,
                          output.string() + ".err");
    }

    std::filesystem::path root_;
    pid_t pid_ = -1;
    int runs_ = 0;
};

} // namespace e2e
