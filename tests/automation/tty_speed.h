#pragma once
// Reads a terminal's output speed in bits per second, whatever code it was set with.
#include <cstdint>

uint32_t Tty_Output_Speed(int fd);
