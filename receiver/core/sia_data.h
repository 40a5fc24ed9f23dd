#pragma once
// SIA DC-03 event data as a "SIA-DCS" frame carries it between "#account|" and "]", read into
// one event per event code. Plain C++ on the text; no records, no settings.
//
// The grammar, every character counted (anything else makes the whole data malformed):
//
//   data     = packet *("/" packet)          no packet is empty
//   packet   = [function] *item               the first packet begins with a function letter
//   function = "N" (new event) / "O" (old event)
//   item     = modifier / code
//   modifier = "ri" 1*3DIGIT                  area
//            / "id" 1*4DIGIT                  user
//            / "pi" 1*4DIGIT                  peripheral, read and not kept
//            / "ti" 2DIGIT ":" 2DIGIT [":" 2DIGIT]   panel time (hh:mm[:ss]), read and not kept
//   code     = 2UPPER *4DIGIT                 event code and its zone or user number
//   item     =/ "^" *(printable but "^") "^"  text, read and not kept; a "/" in it is text
//
// A function letter begins a block. A modifier applies to the codes after it up to the end of
// its block, across "/" too ("Nri1/BA15": area 1), until the same modifier comes again; a new
// function letter clears them. A packet begins with a function letter exactly when it begins
// with an odd number of upper-case letters (the letter and whole codes), so "OP12" after a
// "/" is the code OP and "OBA12" is an old BA event.
#include <array>
#include <cstddef>
#include <string_view>

// The most event codes one frame may carry; data with more is refused as a whole.
constexpr size_t SIA_Max_Events = 32;

constexpr char SIA_Text_Mark = '^'; // opens and closes a text

constexpr size_t SIA_Area_Digits = 3;   // at most, after "ri"
constexpr size_t SIA_Number_Digits = 4; // at most, after a code or "id"

struct SIA_Event {
    char Function = 0;       // SIA_Function_New or SIA_Function_Old
    std::string_view Code;   // two upper-case letters
    std::string_view Area;   // the digits of the "ri" that applies, as sent; "" when none
    std::string_view Number; // the digits after the code as sent; without them, those of the
                             // "id" that applies; else ""
};

struct SIA_Events {
    size_t Count = 0;
    std::array<SIA_Event, SIA_Max_Events> Event{};
};

// Reads data into events, in the order sent; the events' texts point into data. Returns false
// when data is malformed, holds no event code or more than SIA_Max_Events; events then holds
// nothing that may be used.
bool Parse_SIA_Data(std::string_view data, SIA_Events& events);
