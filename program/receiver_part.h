#pragma once
// The receiver's part in the program's start-up and shutdown: the receiver port with Timer_DC9
// and the handlers of the "DC-09 Receiver" tab.
#include "program/program_parts.h"

Program_Part Receiver_Part();
