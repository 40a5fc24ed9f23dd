#pragma once
// What automation-sim prints: one line per received line, and the summary at the end. The
// machine form is "<event> key=value ..." with no spaces inside a value.
#include <cstdint>
#include <string>
#include <string_view>

#include "tools/automation-sim/answer_plan.h"
#include "tools/automation-sim/mlr2_parse.h"

struct Sim_Tally {
    uint64_t lines = 0, heartbeats = 0, reports = 0, unknown = 0;
    uint64_t ack = 0, nak = 0, none = 0, other = 0;

    void Count(const MLR2_Message& message, const Answer_Step& answer);
};

// Printable characters as they are, others as \xNN; the machine form escapes space and
// backslash too.
std::string Escape_Text(std::string_view raw, bool machine);

std::string Describe_Line(uint64_t number, const MLR2_Message& message, std::string_view raw,
                          const Answer_Step& answer, bool machine);
std::string Describe_Summary(const Sim_Tally& tally, bool machine);
