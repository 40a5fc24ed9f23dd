#pragma once
// The real program for end-to-end tests: morvel started headless with its data and runtime
// folders in a temporary folder, its log lines read from its standard output, and the data
// files read as they are on disk. Every wait has a deadline.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "records/event_record.h"
#include "records/object_record.h"

extern char** environ;

namespace receiver_test {

using namespace std::chrono_literals;

inline int Ms_Left(std::chrono::steady_clock::time_point until) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        until - std::chrono::steady_clock::now());
    return left.count() < 0 ? 0 : int(left.count());
}

// A TCP port on 127.0.0.1 that nothing listens on right now.
inline uint16_t Free_Port() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t size = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    close(fd);
    return ntohs(address.sin_port);
}

inline std::string Bin_Dir() {
    const char* bin = std::getenv("MORVEL_BIN_DIR");
    return bin ? bin : ".";
}

class Receiver_Process {
  public:
    Receiver_Process() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "morvel-receiver-XXXXXX").string();
        root_ = mkdtemp(pattern.data());
        std::filesystem::create_directories(root_ / "data");
        std::filesystem::create_directories(root_ / "run");
        std::filesystem::permissions(root_ / "run", std::filesystem::perms::owner_all);
        port_ = Free_Port();
    }
    ~Receiver_Process() {
        Kill();
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }
    Receiver_Process(const Receiver_Process&) = delete;
    Receiver_Process& operator=(const Receiver_Process&) = delete;

    uint16_t Port() const { return port_; }
    std::string Data_Folder() const {
        return (root_ / "data" / "Zelvan SIA-IP Receiver").string() + "/";
    }
    std::string Ring_Path() const { return Data_Folder() + "tavrel.dat"; }
    std::string Object_Path() const { return Data_Folder() + "latevn.dat"; }

    // morvel --set with the receiver port open on Port() and the given fields; its exit code.
    int Set(std::vector<std::string> assignments) {
        assignments.insert(assignments.begin(),
                           {"DC9_Port_Enable=1", "DC9_Port=" + std::to_string(port_)});
        std::vector<std::string> arguments{"--set"};
        arguments.insert(arguments.end(), assignments.begin(), assignments.end());
        const pid_t pid = Spawn(arguments, -1);
        int status = 0;
        if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // Starts morvel --headless.
    bool Launch() {
        lines_.clear();
        buffer_.clear();
        int out[2];
        if (pipe(out) != 0) return false;
        fcntl(out[0], F_SETFD, FD_CLOEXEC);
        pid_ = Spawn({"--headless"}, out[1]);
        close(out[1]);
        out_ = out[0];
        return pid_ > 0;
    }

    // Starts morvel --headless and waits until its receiver port is open.
    bool Start() { return Launch() && Wait_For_Log("Port " + std::to_string(port_) + " is open."); }

    // Waits until a log line containing text has come (also one that came before); returns it.
    std::optional<std::string> Wait_For_Log(const std::string& text,
                                            std::chrono::milliseconds timeout = 20s) {
        const auto until = std::chrono::steady_clock::now() + timeout;
        while (true) {
            for (const std::string& line : lines_)
                if (line.find(text) != std::string::npos) return line;
            if (!Read_Lines(until)) return std::nullopt;
        }
    }

    // The log lines so far, without waiting.
    const std::vector<std::string>& Lines() {
        Read_Lines(std::chrono::steady_clock::now());
        return lines_;
    }

    // Ends the program at once, as a power cut ends the process (the kernel keeps what was
    // written to files).
    void Kill() {
        if (pid_ <= 0) return;
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
        if (out_ >= 0) close(out_);
        out_ = -1;
    }

    std::vector<unsigned char> Read(const std::string& path) const {
        std::ifstream file(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    }
    Event_Record Ring_Slot(const std::vector<unsigned char>& ring, uint32_t slot) const {
        Event_Record record{};
        std::memcpy(&record, ring.data() + 4 + 80 * slot, sizeof record);
        return record;
    }
    uint32_t Ring_Head(const std::vector<unsigned char>& ring) const {
        uint32_t head = 0;
        std::memcpy(&head, ring.data(), 4);
        return head;
    }
    Object_Record Object(uint32_t index) const {
        const auto table = Read(Object_Path());
        Object_Record record{};
        std::memcpy(&record, table.data() + 88 * index, sizeof record);
        return record;
    }

  private:
    pid_t Spawn(const std::vector<std::string>& arguments, int out) {
        std::vector<std::string> env_text;
        for (char** e = environ; *e != nullptr; ++e) {
            const std::string entry = *e;
            if (entry.rfind("XDG_DATA_HOME=", 0) == 0 || entry.rfind("XDG_RUNTIME_DIR=", 0) == 0 ||
                entry.rfind("DISPLAY=", 0) == 0 || entry.rfind("WAYLAND_DISPLAY=", 0) == 0)
                continue;
            env_text.push_back(entry);
        }
        env_text.push_back("XDG_DATA_HOME=" + (root_ / "data").string());
        env_text.push_back("XDG_RUNTIME_DIR=" + (root_ / "run").string());
        std::vector<char*> env;
        for (std::string& entry : env_text)
            env.push_back(entry.data());
        env.push_back(nullptr);

        std::string program = Bin_Dir() + "/morvel";
        std::vector<std::string> copy = arguments;
        std::vector<char*> argv{program.data()};
        for (std::string& argument : copy)
            argv.push_back(argument.data());
        argv.push_back(nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
        posix_spawn_file_actions_adddup2(&actions, out >= 0 ? out : null, STDOUT_FILENO);
        pid_t pid = -1;
        if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), env.data()) != 0)
            pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(null);
        return pid;
    }

    // Reads what is there until the deadline; false when nothing more can come in time.
    bool Read_Lines(std::chrono::steady_clock::time_point until) {
        if (out_ < 0) return false;
        pollfd ready{out_, POLLIN, 0};
        if (poll(&ready, 1, Ms_Left(until)) <= 0) return false;
        char chunk[4096];
        const ssize_t got = read(out_, chunk, sizeof chunk);
        if (got <= 0) return false;
        buffer_.append(chunk, size_t(got));
        for (size_t end; (end = buffer_.find('\n')) != std::string::npos;) {
            lines_.push_back(buffer_.substr(0, end));
            buffer_.erase(0, end + 1);
        }
        return true;
    }

    std::filesystem::path root_;
    uint16_t port_ = 0;
    pid_t pid_ = -1;
    int out_ = -1;
    std::string buffer_;
    std::vector<std::string> lines_;
};

} // namespace receiver_test
