#pragma once
// The serial port of the automation link: one object for the whole run, closed until the link
// timer opens it. The window thread configures, opens and closes it, the dispatcher writes,
// the serial receive thread reads (Serial_Port serialises them). Shutdown closes it once the
// worker threads have ended.
#include "automation/core/serial_port.h"

extern Serial_Port Automation_Serial_Port;
