#pragma once
// The command line of dc09-load.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "store/core/account_keys.h"
#include "tools/common/frame_options.h"

struct Load_Options {
    Frame_Options Frame;
    int Connections = 10;
    std::chrono::milliseconds Duration{5000}; // of the measured load, once all are connected
    std::optional<uint64_t> Frames;           // per connection, instead of the duration
    std::chrono::milliseconds Timeout{5000};  // for each answer and for connecting
    int Connect_Batch = 64;                   // connection attempts in flight at once
    std::chrono::milliseconds Interval{0};    // pause after each answer before the next frame
    uint64_t Retries = 10;                    // sends again of a frame without answer, at most
    bool Answer_Times = false;                // a line per answer with its wall-clock time
    bool Any_Answer = false;                  // every answer acknowledges, unchecked
    // Panels coming back after an outage: each connection sends as soon as it is up (a link
    // test first, then the frames of --event), and closes after its --frames answers.
    bool Storm = false;
    Account_Keys Keys; // --keys: connections with their own key
    bool Help = false;
};

extern const char* const Load_Usage;

struct Load_Options_Result {
    std::optional<Load_Options> Options;
    std::string Error;
};
Load_Options_Result Parse_Load_Options(const std::vector<std::string>& args);

// The account of connection number index: the --account text and the index as 4 digits.
std::string Connection_Account(const std::string& account, int index);
