#pragma once
// The main window's state at a glance, in words: the short forms of the status bar's texts, and
// the texts and marks of the fields of the status strip. Every text has a long form (the
// tooltip, and the label itself where it fits) and a short form that fits the smallest window.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/core/log_text.h"

// A state's coloured mark: green up (or fine), red meant to work but down (or a fault), grey
// off.
enum class Port_Mark { Off, Down, Up };

struct Status_Text {
    std::string Long;
    std::string Short;
    Port_Mark Mark = Port_Mark::Off;
};

// The short form of a status bar text posted by the receiver port, the automation link or the
// intake ("Receiver port is open.  Connections: 3" is "Port open · 3 panels"); a text it does
// not know is its own short form.
std::string Short_Status_Text(std::string_view text);

// The event store as the intake and the port report it in the status bar's third panel.
enum class Store_State { Durable, Failing, Full };
Store_State Store_State_Of(std::string_view panel_text);

// What the status strip shows, read once a second.
struct Operator_Values {
    bool Port_Enabled = false;
    int64_t Panels = 0;                       // panel connections open now
    uint64_t Answered_Minute = 0;             // frames answered in the last minute
    bool Output_On = false;                   // the automation output is configured
    bool Link_Up = false;                     // the automation link is confirmed
    uint64_t Waiting = 0;                     // events not yet reported to the automation software
    uint64_t Refused_Minute = 0;              // panel connections refused in the last minute
    uint64_t Bad_Frames_Minute = 0;           // frames answered NAK or DUH in the last minute
    uint64_t Link_Refused_Minute = 0;         // automation connections refused in the last minute
    std::optional<Local_Time> Last_Forwarded; // the last event the automation software took
};

Status_Text Panels_Text(const Operator_Values& values);
Status_Text Answered_Text(const Operator_Values& values);
Status_Text Waiting_Text(const Operator_Values& values);
Status_Text Refused_Text(const Operator_Values& values);
Status_Text Bad_Frames_Text(const Operator_Values& values);
Status_Text Link_Refused_Text(const Operator_Values& values);
Status_Text Forwarded_Text(const Operator_Values& values);
Status_Text Store_Text(Store_State store);
Status_Text Lost_Text(int lost);
