#pragma once
// A TCP port on 127.0.0.1 that nothing is bound to right now, outside the range the system
// hands out to outgoing connections where it can.
#include <cstdint>

uint16_t Free_Port();
