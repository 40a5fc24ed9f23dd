#pragma once
// The automation link's part in the program's start-up and shutdown: Timer_Out with the TCP
// sockets and the serial port, the handlers of the "Automation Software Interface" tab, and
// the dispatcher thread Monitoring_Thread (added to the workers after the serial receive
// thread).
#include "automation/core/dispatcher.h"
#include "program/program_parts.h"

// counters: what the dispatcher has sent and heard since start-up, read by the metrics
// endpoint; they outlive the part.
void Add_Automation_Link(Program_Parts& parts, Dispatcher_Counters& counters);
