#pragma once
// The system log's text and files: the monthly file name, the line layout, and appending.
// The clock reading is always a parameter, so month boundaries can be tested.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct Local_Time {
    int Year, Month, Day; // Month 1..12
    int Hour, Minute, Second, Millisecond;
};

Local_Time Local_Time_Of(std::chrono::system_clock::time_point when);

// data_folder + "tavrel_" + year + "_" + two-digit month + ".log", e.g. tavrel_2025_03.log.
std::string Monthly_Log_File_Name(const std::string& data_folder, const Local_Time& when);

// "2025-03-14 13:05:09" + two spaces + text.
std::string Format_Log_Line(const Local_Time& when, std::string_view text);

// The data log's time stamp: hours, minutes and seconds in two digits and the milliseconds
// without leading zeros, "13:05:09:7".
std::string Data_Log_Time(const Local_Time& when);

// Appends the line and CR LF to the file, creating it. Returns whether the line was written;
// the file is opened and closed again, so no handle stays open.
bool Append_Log_Line(const std::string& path, std::string_view line);

// Empties the file (creating it). Returns whether that succeeded.
bool Clear_Log_File(const std::string& path);

// The file's lines in file order; nothing if it cannot be read (a missing file included).
std::optional<std::vector<std::string>> Read_Log_Lines(const std::string& path);

// Writes the lines, each ended by CR LF, replacing the file's content. Returns 0 or the errno.
int Write_Text_File(const std::string& path, const std::vector<std::string>& lines);
