#pragma once
// The main window's status strip, refreshed once a second on the window thread from what the
// receiver port and the dispatcher count (the counters outlive the part): panels connected,
// frames answered and refused in the last minute, events waiting for the automation software,
// connections refused, and the time of the last event forwarded.
#include "program/program_parts.h"

struct Dispatcher_Counters;
struct Receiver_Counters;

Program_Part Status_Part(const Receiver_Counters& receiver, const Dispatcher_Counters& automation);
