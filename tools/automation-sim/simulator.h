#pragma once
// The simulator's run: opens the link, reads lines, answers and prints them, until --count,
// --timeout or a signal ends it.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tools/automation-sim/mlr2_parse.h"
#include "tools/automation-sim/sim_options.h"
#include "tools/automation-sim/sim_output.h"

class Simulator {
  public:
    explicit Simulator(Sim_Options options) : options_(std::move(options)) {}
    Simulator(const Simulator&) = delete;
    Simulator& operator=(const Simulator&) = delete;
    ~Simulator();

    // Returns the exit status. signal_fd becomes readable when the run must end.
    int Run(int signal_fd);

  private:
    struct Channel {
        int fd;
        std::string peer;
        bool is_socket;
        MLR2_Line_Splitter splitter;
    };
    enum class Outcome { Go_On, Done, Failed, Timed_Out };

    bool Open_Link();
    void Try_Connect();
    void Accept();
    Outcome Read(Channel& channel, bool& closed);
    bool Handle_Line(Channel& channel, const std::string& line);
    void Close(Channel& channel);
    // Now: printed and flushed at once (the link's events, the summary). Soon: a described
    // line, flushed with the lines around it within Output_Delay.
    enum class Output { Now, Soon };
    void Emit(const std::string& machine, const std::string& text, Output when = Output::Now);
    void Flush_Output();

    Sim_Options options_;
    int listen_fd_ = -1;
    std::vector<Channel> channels_;
    std::string last_connect_error_;
    Sim_Tally tally_;
    std::chrono::steady_clock::time_point last_line_ = std::chrono::steady_clock::now();
    // When the oldest line still in the output buffer was printed; empty when none is.
    std::optional<std::chrono::steady_clock::time_point> unflushed_since_;
};
