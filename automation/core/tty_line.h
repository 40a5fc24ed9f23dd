#pragma once
// The line settings of the serial link and how they are put on a terminal.
#include <cstdint>
#include <optional>

// The four settings the link programs; the codes are those the settings and callers use.
struct Line_Settings {
    uint32_t Baud_Rate = 9600;
    uint8_t Byte_Size = 8; // 5 to 8 data bits
    uint8_t Parity = 0;    // 0 none, 1 odd, 2 even, 3 mark, 4 space
    uint8_t Stop_Bits = 0; // 0 one, 1 one and a half (not on Linux), 2 two
    bool operator==(const Line_Settings&) const = default;
};

// The terminal control flags that carry a line: speed code, data bits, parity and stop bits.
// nullopt for a setting the terminal interface cannot express (rate 0, which would hang the
// line up, 1.5 stop bits, unknown codes).
std::optional<uint32_t> Line_Control_Flags(const Line_Settings& line);

// Reads the terminal's state. Returns 0, or the errno (ENOTTY for a device that is no
// terminal).
int Read_Tty_State(int fd);

// Puts the terminal into raw mode with the given line: no echo, no line editing, no
// character translation, no flow control, modem lines ignored, reads that wait for one byte.
// Any baud rate the driver accepts is used, not only the standard ones. Returns 0, or the
// errno (EINVAL for a setting the terminal interface cannot express, without touching the
// device).
int Apply_Tty_Line(int fd, const Line_Settings& line);
