#pragma once
// The receiver's part in the program's start-up and shutdown: the receiver port with Timer_DC9
// on a thread of its own (the receiver thread, with its own event loop), and the handlers of the
// "DC-09 Receiver" tab. on_ready runs on the window thread once the receiver is ready (see
// DC9_Receiver_Port::On_Ready). liveness, when set, runs once on the receiver thread with the
// port (see Service_Notifications::Thread_Liveness). The counters outlive the part.
#include <functional>

#include "program/program_parts.h"

class QObject;
struct Receiver_Counters;

Program_Part Receiver_Part(Receiver_Counters& counters, std::function<void()> on_ready = {},
                           std::function<void(QObject&)> liveness = {});
