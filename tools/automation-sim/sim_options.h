#pragma once
// The command line of automation-sim.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tools/automation-sim/answer_plan.h"
#include "tools/automation-sim/mlr2_parse.h"

struct Sim_Options {
    enum class Link { Listen, Connect, Serial };
    Link link = Link::Listen;
    std::string bind_address = "127.0.0.1";
    uint16_t port = 0;
    std::string host;   // --connect
    std::string device; // --serial
    uint32_t baud = 9600;
    Answer_Plan answer = *Answer_Plan::Parse("ack");
    std::optional<Answer_Plan> heartbeat_answer; // empty: heartbeats follow answer
    std::chrono::milliseconds delay{0};
    Layout_Hint layout = Layout_Hint::Auto;
    uint64_t count = 0;                          // 0: no limit
    std::optional<std::chrono::seconds> timeout; // without a line
    bool machine = false;
    bool times = false; // machine lines carry the wall-clock time of the line
    bool help = false;
};

extern const char* const Sim_Usage;

// The options, or the reason why the command line is wrong.
struct Sim_Options_Result {
    std::optional<Sim_Options> options;
    std::string error;
};
Sim_Options_Result Parse_Sim_Options(const std::vector<std::string>& args);
