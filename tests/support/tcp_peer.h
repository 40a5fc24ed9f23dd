#pragma once
// The two ends a test plays over loopback TCP: a connection with bounded reads, and a listening
// socket on a free port of 127.0.0.1. Every read and accept has a deadline.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "tests/support/wait.h"

class Tcp_Connection {
  public:
    Tcp_Connection() = default;
    explicit Tcp_Connection(int fd); // takes the socket over
    Tcp_Connection(Tcp_Connection&& other) noexcept;
    Tcp_Connection& operator=(Tcp_Connection&& other) noexcept;
    ~Tcp_Connection() { Close(); }

    // Connects to 127.0.0.1:port from the loopback address `from`; a closed connection when
    // nothing listens there.
    static Tcp_Connection To(uint16_t port, const char* from = "127.0.0.1");

    bool Is_Open() const { return fd_ >= 0; }
    // The socket, for a caller that drives it itself (non-blocking sends); still owned here.
    int Fd() const { return fd_; }
    void Close();

    bool Send(std::string_view bytes);

    // Bytes up to and including the delimiter; nothing after the limit or at the end.
    std::optional<std::string> Read_Until(char delimiter,
                                          std::chrono::milliseconds limit = Test_Deadline);
    // The next byte; -1 when the peer closed the connection, -2 after the limit.
    int Read_Byte(std::chrono::milliseconds limit = Test_Deadline);
    // Whatever has come (at least a byte) before the limit; nothing at the end or after it.
    std::optional<std::string> Read_Some(std::chrono::milliseconds limit = Test_Deadline);
    // Whether the peer closes the connection before the limit (bytes before that dropped).
    bool Closed_By_Peer(std::chrono::milliseconds limit = Test_Deadline);

  private:
    bool Fill(Clock::time_point until);

    int fd_ = -1;
    std::string buffer_;
    bool eof_ = false;
};

class Tcp_Listener {
  public:
    Tcp_Listener();
    ~Tcp_Listener();
    Tcp_Listener(const Tcp_Listener&) = delete;
    Tcp_Listener& operator=(const Tcp_Listener&) = delete;

    uint16_t Port() const { return port_; }

    // The next connection, or a closed one after the limit.
    Tcp_Connection Accept(std::chrono::milliseconds limit = Test_Deadline);

  private:
    int fd_ = -1;
    uint16_t port_ = 0;
};
