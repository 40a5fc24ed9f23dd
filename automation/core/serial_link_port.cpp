#include "automation/core/serial_link_port.h"

Serial_Port Automation_Serial_Port;
