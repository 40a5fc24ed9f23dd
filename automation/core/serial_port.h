#pragma once
// The serial automation link's device: one terminal, opened exclusively and programmed raw.
// Three threads share the one object: the dispatcher thread (the link's timer) configures,
// opens and closes it and writes the lines, the window thread only looks whether it is open,
// the serial receive thread reads.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <shared_mutex>
#include <string>

#include "automation/core/tty_line.h"

// Raised by value by every failing Serial_Port call.
struct ECommError {
    int32_t Kind;          // which operation failed, a Comm_Kind value
    uint32_t System_Error; // errno of the failing call; 0 when no system call failed
};
static_assert(sizeof(ECommError) == 8);

// The values of ECommError::Kind. Callers single out only Open (the device cannot be opened).
namespace Comm_Kind {
inline constexpr int32_t Baud_Rate = 1;  // Set_Baud_Rate: the device refused the new state
inline constexpr int32_t Stop_Bits = 3;  // Set_Stop_Bits: likewise
inline constexpr int32_t Parity = 4;     // Set_Parity: likewise
inline constexpr int32_t Byte_Size = 5;  // Set_Byte_Size: likewise
inline constexpr int32_t Port_Name = 6;  // Set_Port_Name: the port is open
inline constexpr int32_t Not_Open = 7;   // Write_Text, Bytes_Waiting, Read_Byte on a closed port
inline constexpr int32_t Open = 8;       // Open: the device is missing, busy or not allowed
inline constexpr int32_t Write = 9;      // Write_Text: the write failed
inline constexpr int32_t Read = 10;      // Read_Byte: the read failed
inline constexpr int32_t Close = 11;     // Close: closing the device failed
inline constexpr int32_t Get_State = 14; // Open: the device's state cannot be read (no terminal)
inline constexpr int32_t Set_State = 15; // Open: the line, exclusivity or modem lines refused
inline constexpr int32_t Queues = 16;    // Open: emptying the queues failed
inline constexpr int32_t Status = 18;    // Bytes_Waiting: the queue count cannot be read
} // namespace Comm_Kind

class Serial_Port {
  public:
    // Closed, on COM1's usual device, 9600 baud, 8 data bits, no parity, one stop bit.
    Serial_Port() = default;
    ~Serial_Port();
    Serial_Port(const Serial_Port&) = delete;
    Serial_Port& operator=(const Serial_Port&) = delete;

    // Other threads test this before each call; the call itself still raises
    // Comm_Kind::Not_Open if the port was closed in between.
    bool Is_Open() const { return is_open_.load(); }
    std::string Port_Name() const;
    Line_Settings Device_Control() const;

    // The device path to open; only while closed.
    void Set_Port_Name(const std::string& device_path);
    // Each setter stores its value and, while open, puts the line on the device at once; a
    // refused value is taken back. While closed the value waits for the next Open.
    void Set_Baud_Rate(uint32_t baud_rate);
    void Set_Byte_Size(uint8_t byte_size);
    void Set_Parity(uint8_t parity);
    void Set_Stop_Bits(uint8_t stop_bits);

    // Opens the device exclusively, raw with the stored line, DTR and RTS off, queues emptied.
    // Does nothing when open. A failed Open leaves the port closed.
    void Open();
    // Drops unsent output and closes the device. Does nothing when closed.
    void Close();

    // Writes the bytes of a zero-terminated text, not the zero. Returns when all are queued or
    // after 250 ms + 10 ms a byte; a short write is not reported.
    void Write_Text(const char* text);
    // Received bytes waiting in the input queue.
    uint32_t Bytes_Waiting();
    // One received byte; 0 when none arrives within 260 ms or the line has hung up.
    uint8_t Read_Byte();
    // Drops every received byte not read yet. Waits while a reader holds Hold_Input, so that a
    // byte read before the drop is handed on (and cleared by the caller after it) or dropped,
    // never handed on after it.
    void Discard_Input();
    // The reader holds it from taking bytes out of the input queue until it has handed them on.
    std::unique_lock<std::mutex> Hold_Input() { return std::unique_lock(input_mutex_); }

  private:
    void Set_Line_Field(uint8_t Line_Settings::*field, uint8_t value, int32_t kind);
    void Apply_Or_Restore(const Line_Settings& old, int32_t kind);

    // Calls on the device hold it shared; Open, Close and the setters hold it exclusive, so
    // the descriptor is never closed under a running call.
    mutable std::shared_mutex mutex_;
    std::mutex input_mutex_; // see Hold_Input; taken before mutex_
    std::atomic<bool> is_open_{false};
    std::string port_name_ = "/dev/ttyS0";
    Line_Settings device_control_;
    int fd_ = -1;
};
