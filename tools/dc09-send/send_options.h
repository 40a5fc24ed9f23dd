#pragma once
// The command line of dc09-send.
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "tools/common/frame_options.h"

struct Send_Options {
    Frame_Options Frame;
    std::optional<std::string> Raw;        // bytes sent instead of frames (--raw, --raw-hex,
                                           // --raw-file)
    int Count = 1;                         // frames, each write after the previous answers
    int Together = 1;                      // frames in one write, answers awaited after it
    int Same = 1;                          // sendings of each sequence number
    std::chrono::milliseconds Interval{0}; // pause between frames
    std::chrono::milliseconds Timeout{5000};
    std::optional<std::string> Expect; // ACK, *ACK, NAK, DUH, none or closed
    bool Quiet = false;
    bool Help = false;
};

extern const char* const Send_Usage;

struct Send_Options_Result {
    std::optional<Send_Options> Options;
    std::string Error;
};
Send_Options_Result Parse_Send_Options(const std::vector<std::string>& args);

// The bytes of --raw-hex: pairs of hex digits, spaces between them passed over.
std::optional<std::string> Bytes_Of_Hex(const std::string& text);

// The bytes of --raw-file, or nothing when it cannot be read.
std::optional<std::string> Read_Whole_File(const std::string& path);

// The bytes of --raw: C escapes \n, \r, \t, \\ and \xNN are turned into their bytes.
std::optional<std::string> Unescape(const std::string& text);
