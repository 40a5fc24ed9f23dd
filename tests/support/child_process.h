#pragma once
// Programs under test as child processes: the real program and its tools started with their
// arguments, environment and working folder, their standard output read line by line (or kept
// in a file), and their end awaited with a deadline. A child still running when its object goes
// is killed.
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/wait.h"

// The test's own environment, one "NAME=value" an entry.
std::vector<std::string> Current_Environment();

// The program in the build's bin folder (MORVEL_BIN_DIR, else the working folder).
std::string Bin(const std::string& program);

// The program's path when one of the PATH's folders holds it, else "".
std::string Find_In_Path(const std::string& program);

struct Process_Setup {
    std::vector<std::string> Environment = Current_Environment();
    std::filesystem::path Directory; // "": the test's own working folder
    std::filesystem::path Output;    // "": a pipe, read by Line and Read_All
    std::filesystem::path Errors;    // "": the test's own standard error
    bool Errors_To_Output = false;   // standard error goes where standard output goes
};

class Child_Process {
  public:
    Child_Process() = default;
    // Starts the program (a path, or a name looked up in PATH) with the arguments.
    Child_Process(const std::string& program, const std::vector<std::string>& arguments,
                  const Process_Setup& setup = {});
    Child_Process(Child_Process&& other) noexcept;
    Child_Process& operator=(Child_Process&& other) noexcept;
    ~Child_Process();

    bool Started() const { return pid_ > 0; }
    pid_t Pid() const { return pid_; }
    // Started and not ended yet.
    bool Running();

    // The next line of its standard output, without the newline; nothing at its end or after
    // the limit.
    std::optional<std::string> Line(std::chrono::milliseconds limit = Test_Deadline);
    // Its standard output up to its end (or the limit).
    std::string Read_All(std::chrono::milliseconds limit = Test_Deadline);

    // Its exit code (128 + the signal when a signal ended it), or -1 when it has not ended
    // within the limit: then it is killed.
    int Wait_For_Exit(std::chrono::milliseconds limit = std::chrono::seconds(30));

    void Signal(int signal_number) const;
    // Ends it at once, as a power cut ends the process (the kernel keeps what was written).
    void Kill();

  private:
    bool Fill(Clock::time_point until);

    pid_t pid_ = -1;
    int out_ = -1;
    std::string buffer_;
    std::optional<int> status_;
};

struct Run_Result {
    int Code = -1; // as Wait_For_Exit gives it
    std::string Out;
    std::string Err; // when the setup sends standard error to a file
};

// Runs the program to its end, with its standard output (and standard error, when the setup
// says so) read through a pipe; standard error sent to a file is read from it afterwards.
Run_Result Run_Program(const std::string& program, const std::vector<std::string>& arguments,
                       Process_Setup setup = {},
                       std::chrono::milliseconds limit = std::chrono::seconds(30));
