#pragma once
// The command-line options that the DC-09 tools share: where the receiver is, what the frames
// hold, the AES key size and key, and whether each frame goes out in two pieces.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tools/common/dc09_frame.h"

struct Frame_Options {
    std::string Host = "127.0.0.1";
    uint16_t Port = 7777;
    DC9_Frame_Fields Fields;
    // The time each frame carries: by default an encrypted frame carries the sending time (a
    // receiver answers one without it "NAK") and a clear frame none.
    enum class Time_Choice : uint8_t { Default, Now, None, Chosen } Time = Time_Choice::Default;
    int64_t Chosen_Time = 0;      // Chosen: seconds since 1970 UTC, or from the sending time
    bool Chosen_Relative = false; // Chosen_Time is seconds from the sending time
    std::string Key_Text;         // --key
    std::string Key_Hex;          // --key-hex
    // Each write cut after Split bytes (0: sent whole), the rest sent Split_Pause later, as a
    // slow or segmenting link delivers it.
    size_t Split = 0;
    std::chrono::milliseconds Split_Pause{200};
    // DC-09 over UDP to the same port: each frame one datagram, each answer one datagram back.
    bool Udp = false;
};

// The help text of these options.
extern const char* const Frame_Options_Usage;

// When args[i] is one of these options, takes it (and its value, advancing i) into options and
// returns true; error is set when its value is wrong or missing.
bool Take_Frame_Option(const std::vector<std::string>& args, size_t& i, Frame_Options& options,
                       std::string& error);

// After all options: the key bytes, as the receiver's key field would make them from the same
// entry (text, or hex digits up to the key size). Returns "" or the problem.
std::string Finish_Frame_Options(Frame_Options& options);

// The timestamp of a frame sent at now (seconds since 1970 UTC), or nothing.
std::optional<int64_t> Frame_Time(const Frame_Options& options, int64_t now);

// A whole decimal number in [low, high], or nothing.
std::optional<long long> Parse_Number(const std::string& text, long long low, long long high);
