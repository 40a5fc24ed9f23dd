#include "tests/support/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>
#include <utility>

#include "tests/support/file_bytes.h"

extern char** environ;

std::vector<std::string> Current_Environment() {
    std::vector<std::string> environment;
    for (char** variable = environ; *variable != nullptr; ++variable)
        environment.emplace_back(*variable);
    return environment;
}

std::string Bin(const std::string& program) {
    const char* bin = std::getenv("MORVEL_BIN_DIR");
    return std::string(bin != nullptr ? bin : ".") + "/" + program;
}

std::string Find_In_Path(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::istringstream folders(path != nullptr ? path : "");
    for (std::string folder; std::getline(folders, folder, ':');) {
        const std::string candidate = folder + "/" + program;
        if (!folder.empty() && access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return {};
}

Child_Process::Child_Process(const std::string& program, const std::vector<std::string>& arguments,
                             const Process_Setup& setup) {
    std::vector<std::string> words{program};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    std::vector<std::string> environment = setup.Environment;
    std::vector<char*> envp;
    for (std::string& entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);

    int pipe_ends[2] = {-1, -1};
    if (setup.Output.empty() && pipe2(pipe_ends, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!setup.Directory.empty())
        posix_spawn_file_actions_addchdir_np(&actions, setup.Directory.c_str());
    if (setup.Output.empty())
        posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], STDOUT_FILENO);
    else
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, setup.Output.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (setup.Errors_To_Output)
        posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    else if (!setup.Errors.empty())
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, setup.Errors.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (posix_spawnp(&pid_, program.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0)
        pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    if (setup.Output.empty()) {
        close(pipe_ends[1]);
        out_ = pipe_ends[0];
    }
}

Child_Process::Child_Process(Child_Process&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)), out_(std::exchange(other.out_, -1)),
      buffer_(std::move(other.buffer_)), status_(other.status_) {}

Child_Process& Child_Process::operator=(Child_Process&& other) noexcept {
    std::swap(pid_, other.pid_);
    std::swap(out_, other.out_);
    std::swap(buffer_, other.buffer_);
    std::swap(status_, other.status_);
    return *this;
}

Child_Process::~Child_Process() {
    Kill();
    if (out_ >= 0) close(out_);
}

std::optional<std::string> Child_Process::Line(std::chrono::milliseconds limit) {
    const auto until = Clock::now() + limit;
    for (;;) {
        const size_t newline = buffer_.find('\n');
        if (newline != std::string::npos) {
            std::string line = buffer_.substr(0, newline);
            buffer_.erase(0, newline + 1);
            return line;
        }
        if (!Fill(until)) return std::nullopt;
    }
}

std::string Child_Process::Read_All(std::chrono::milliseconds limit) {
    const auto until = Clock::now() + limit;
    while (Fill(until)) {
    }
    return std::exchange(buffer_, {});
}

bool Child_Process::Fill(Clock::time_point until) {
    if (out_ < 0) return false;
    pollfd ready{out_, POLLIN, 0};
    if (poll(&ready, 1, Remaining_Ms(until)) <= 0) return false;
    char chunk[4096];
    const ssize_t n = read(out_, chunk, sizeof chunk);
    if (n <= 0) return false;
    buffer_.append(chunk, static_cast<size_t>(n));
    return true;
}

int Child_Process::Wait_For_Exit(std::chrono::milliseconds limit) {
    if (pid_ <= 0) return -1;
    if (status_) return *status_;
    int status = 0;
    const bool ended = Wait_Until([&] { return waitpid(pid_, &status, WNOHANG) == pid_; }, limit);
    if (!ended) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        status_ = -1;
    } else {
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    return *status_;
}

bool Child_Process::Running() {
    if (pid_ <= 0 || status_) return false;
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) != pid_) return true;
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return false;
}

void Child_Process::Signal(int signal_number) const {
    if (pid_ > 0 && !status_) kill(pid_, signal_number);
}

void Child_Process::Kill() {
    if (pid_ <= 0 || status_) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    status_ = 128 + SIGKILL;
}

Run_Result Run_Program(const std::string& program, const std::vector<std::string>& arguments,
                       Process_Setup setup, std::chrono::milliseconds limit) {
    setup.Output.clear();
    Child_Process child(program, arguments, setup);
    if (!child.Started()) return {};
    Run_Result result;
    result.Out = child.Read_All(limit);
    result.Code = child.Wait_For_Exit(limit);
    if (!setup.Errors_To_Output && !setup.Errors.empty()) result.Err = Read_Text(setup.Errors);
    return result;
}
