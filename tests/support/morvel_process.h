#pragma once
// The real program for end-to-end tests and benchmarks: morvel started headless, with its data
// and runtime folders in a temporary folder of its own and no display, a free receiver port
// kept for it, its log lines read from its standard output (a file per run), and its data files
// read as they are on disk. Every wait has a deadline.
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/temp_folder.h"

class Morvel_Process {
  public:
    Morvel_Process();
    ~Morvel_Process(); // a program still running is killed
    Morvel_Process(const Morvel_Process&) = delete;
    Morvel_Process& operator=(const Morvel_Process&) = delete;

    // The program in the build's bin folder that Start runs (a test's build of it may stand in),
    // and what its environment gets besides ("NAME=value", replacing the test's own).
    std::string Program = "morvel";
    std::vector<std::string> Environment;

    // A port on 127.0.0.1 that was free when the object was made, for the receiver port.
    uint16_t Receiver_Port() const { return receiver_port_; }
    // XDG_DATA_HOME (made by the program or by Write_File when missing); the data folder in it,
    // ending in "/", and its data files.
    std::string Data_Home() const { return root_.File("data"); }
    std::string Data_Folder() const;
    std::string Ring_Path() const { return Data_Folder() + "tavrel.dat"; }
    std::string Object_Path() const { return Data_Folder() + "latevn.dat"; }

    // `morvel` with the arguments, run to its end (a command, or a copy that does not start).
    Run_Result Run(const std::vector<std::string>& arguments);
    // `morvel --set ...`; the exit code.
    int Set(const std::vector<std::string>& assignments);
    // `morvel --set` with the receiver port open on Receiver_Port() and then the assignments.
    int Set_Receiver(const std::vector<std::string>& assignments);

    // Starts the receiver (headless, unless other arguments are given); this run's log lines
    // are read by Log and Lines.
    bool Start(const std::vector<std::string>& arguments = {"--headless"});
    // Starts it headless and waits until its receiver port is open.
    bool Start_Receiver();
    bool Running() { return program_.Running(); }
    pid_t Pid() const { return program_.Pid(); }
    // The signal (SIGTERM unless another is given), then the orderly shutdown; the exit code,
    // or -1 when it did not end within the limit (then it is killed).
    int Stop(int signal_number = SIGTERM,
             std::chrono::milliseconds limit = std::chrono::seconds(30));
    // Waits for it to end by itself; the exit code, or -1 when it did not end within the limit.
    int Wait_For_Exit(std::chrono::milliseconds limit = std::chrono::seconds(30));
    // Ends it at once, as a power cut ends the process (the kernel keeps what was written).
    void Kill();

    // This run's standard output lines, as they are.
    std::vector<std::string> Lines() const;
    // The texts of this run's log lines, without their time stamps.
    std::vector<std::string> Log() const;
    // How many of this run's log lines are the text.
    size_t Count(const std::string& text) const;
    // Waits until the text has been logged that many times in this run.
    bool Wait_For_Log(const std::string& text, size_t times = 1) const;
    // Waits until a line of this run contains the text (also one that came before); that line.
    std::optional<std::string> Wait_For_Line(const std::string& text,
                                             std::chrono::milliseconds limit = Test_Deadline) const;
    // This run's standard output and standard error, as they are so far.
    std::string Standard_Output() const;
    std::string Error_Output() const;

    // The Status byte of a slot in the ring file.
    uint8_t File_Status(uint32_t slot) const;
    // Writes a data file before the program starts (the data folder is made when needed).
    void Write_File(const std::string& path, const void* data, size_t size) const;

  private:
    std::filesystem::path Output() const;
    Process_Setup Setup(const std::filesystem::path& output) const;

    Temp_Folder root_;
    uint16_t receiver_port_;
    Child_Process program_;
    int runs_ = 0;
};
