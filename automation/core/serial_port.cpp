#include "automation/core/serial_port.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include "automation/core/tty_lock.h"

namespace {

using Clock = std::chrono::steady_clock;

// The link's time-outs: a read waits 10 ms a byte + 250 ms; a write likewise per byte.
constexpr std::chrono::milliseconds Per_Byte{10};
constexpr std::chrono::milliseconds Total_Constant{250};

[[noreturn]] void Raise(int32_t kind, int error) {
    throw ECommError{kind, static_cast<uint32_t>(error)};
}

[[noreturn]] void Fail_Open(int fd, int32_t kind, int error) {
    Release_Tty(fd);
    Raise(kind, error);
}

// Waits until fd is ready for events or the deadline passes: 1 ready, 0 time-out, -errno.
int Wait_Ready(int fd, short events, Clock::time_point deadline) {
    for (;;) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) return 0;
        pollfd p{fd, events, 0};
        const int r = ::poll(&p, 1, static_cast<int>(left.count()));
        if (r >= 0) return r > 0 ? 1 : 0;
        if (errno != EINTR) return -errno;
    }
}

// DTR and RTS tell the far end we are there; the link runs without them. Terminals without
// modem lines (pseudo-terminals, some adapters) refuse the request, which is harmless.
int Lower_Dtr_Rts(int fd) {
    int lines = TIOCM_DTR | TIOCM_RTS;
    if (::ioctl(fd, TIOCMBIC, &lines) == 0 || errno == ENOTTY || errno == EINVAL) return 0;
    return errno;
}

} // namespace

Serial_Port::~Serial_Port() {
    try {
        Close();
    } catch (const ECommError&) {
        // The descriptor is gone either way; nobody is left to tell.
    }
}

std::string Serial_Port::Port_Name() const {
    std::shared_lock lock(mutex_);
    return port_name_;
}

Line_Settings Serial_Port::Device_Control() const {
    std::shared_lock lock(mutex_);
    return device_control_;
}

void Serial_Port::Set_Port_Name(const std::string& device_path) {
    std::unique_lock lock(mutex_);
    if (is_open_) Raise(Comm_Kind::Port_Name, 0);
    port_name_ = device_path;
}

void Serial_Port::Apply_Or_Restore(const Line_Settings& old, int32_t kind) {
    if (!is_open_) return;
    if (const int error = Apply_Tty_Line(fd_, device_control_)) {
        device_control_ = old;
        Raise(kind, error);
    }
}

void Serial_Port::Set_Baud_Rate(uint32_t baud_rate) {
    std::unique_lock lock(mutex_);
    const Line_Settings old = device_control_;
    device_control_.Baud_Rate = baud_rate;
    Apply_Or_Restore(old, Comm_Kind::Baud_Rate);
}

void Serial_Port::Set_Line_Field(uint8_t Line_Settings::*field, uint8_t value, int32_t kind) {
    std::unique_lock lock(mutex_);
    const Line_Settings old = device_control_;
    device_control_.*field = value;
    Apply_Or_Restore(old, kind);
}

void Serial_Port::Set_Byte_Size(uint8_t byte_size) {
    Set_Line_Field(&Line_Settings::Byte_Size, byte_size, Comm_Kind::Byte_Size);
}

void Serial_Port::Set_Parity(uint8_t parity) {
    Set_Line_Field(&Line_Settings::Parity, parity, Comm_Kind::Parity);
}

void Serial_Port::Set_Stop_Bits(uint8_t stop_bits) {
    Set_Line_Field(&Line_Settings::Stop_Bits, stop_bits, Comm_Kind::Stop_Bits);
}

void Serial_Port::Open() {
    std::unique_lock lock(mutex_);
    if (is_open_) return;
    const int fd = Open_Tty_Exclusive(port_name_);
    if (fd < 0) Raise(Comm_Kind::Open, -fd);
    if (const int error = Read_Tty_State(fd)) Fail_Open(fd, Comm_Kind::Get_State, error);
    // Keeps out other programs that open the terminal without taking our lock.
    if (::ioctl(fd, TIOCEXCL) != 0) Fail_Open(fd, Comm_Kind::Set_State, errno);
    if (const int error = Apply_Tty_Line(fd, device_control_))
        Fail_Open(fd, Comm_Kind::Set_State, error);
    if (const int error = Lower_Dtr_Rts(fd)) Fail_Open(fd, Comm_Kind::Set_State, error);
    // Bytes left in the terminal from before this opening (a pseudo-terminal keeps them) are
    // not answers to anything we send.
    if (::tcflush(fd, TCIOFLUSH) != 0) Fail_Open(fd, Comm_Kind::Queues, errno);
    fd_ = fd;
    is_open_ = true;
}

void Serial_Port::Close() {
    std::unique_lock lock(mutex_);
    if (!is_open_) return;
    // close() would otherwise wait for unsent output to drain at the line's speed.
    ::tcflush(fd_, TCIOFLUSH);
    // Linux releases the descriptor even when close() reports an error, so the port is closed
    // in every case.
    const int error = Release_Tty(fd_);
    fd_ = -1;
    is_open_ = false;
    if (error != 0) Raise(Comm_Kind::Close, error);
}

void Serial_Port::Write_Text(const char* text) {
    std::shared_lock lock(mutex_);
    if (!is_open_) Raise(Comm_Kind::Not_Open, 0);
    size_t left = std::strlen(text);
    const auto deadline = Clock::now() + Total_Constant + Per_Byte * left;
    while (left > 0) {
        const ssize_t n = ::write(fd_, text, left);
        if (n > 0) {
            text += n;
            left -= static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN) Raise(Comm_Kind::Write, errno);
        const int ready = Wait_Ready(fd_, POLLOUT, deadline);
        if (ready < 0) Raise(Comm_Kind::Write, -ready);
        if (ready == 0) return;
    }
}

uint32_t Serial_Port::Bytes_Waiting() {
    std::shared_lock lock(mutex_);
    if (!is_open_) Raise(Comm_Kind::Not_Open, 0);
    int count = 0;
    if (::ioctl(fd_, FIONREAD, &count) != 0) Raise(Comm_Kind::Status, errno);
    return static_cast<uint32_t>(count);
}

uint8_t Serial_Port::Read_Byte() {
    std::shared_lock lock(mutex_);
    if (!is_open_) Raise(Comm_Kind::Not_Open, 0);
    const auto deadline = Clock::now() + Total_Constant + Per_Byte;
    for (;;) {
        uint8_t byte = 0;
        const ssize_t n = ::read(fd_, &byte, 1);
        if (n == 1) return byte;
        if (n == 0) return 0; // hung up: nothing will arrive
        if (errno == EINTR) continue;
        if (errno != EAGAIN) Raise(Comm_Kind::Read, errno);
        const int ready = Wait_Ready(fd_, POLLIN, deadline);
        if (ready < 0) Raise(Comm_Kind::Read, -ready);
        if (ready == 0) return 0;
    }
}

void Serial_Port::Discard_Input() {
    const std::unique_lock input = Hold_Input();
    std::shared_lock lock(mutex_);
    if (!is_open_) Raise(Comm_Kind::Not_Open, 0);
    if (::tcflush(fd_, TCIFLUSH) != 0) Raise(Comm_Kind::Queues, errno);
}
