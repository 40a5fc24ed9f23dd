#pragma once
// One TCP connection to a receiver port, as a panel holds it: frames out, answers in; or a UDP
// socket connected to the port, each Send one datagram and each answer one datagram back. Every
// wait is bounded by its time-out.
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

class Panel_Link {
  public:
    Panel_Link() = default;
    Panel_Link(Panel_Link&& other) noexcept;
    Panel_Link& operator=(Panel_Link&& other) noexcept;
    Panel_Link(const Panel_Link&) = delete;
    Panel_Link& operator=(const Panel_Link&) = delete;
    ~Panel_Link();

    // Connects to host (name or dotted address) and port; "" or the problem. With a local
    // dotted address (and port, 0 for any) the connection comes from there.
    std::string Connect(const std::string& host, uint16_t port, std::chrono::milliseconds timeout,
                        const std::string& local_address = {}, uint16_t local_port = 0);
    // A UDP socket sending to host and port only and taking datagrams only from there; "" or
    // the problem. No connection is made: nothing tells whether the receiver is there.
    std::string Connect_Datagram(const std::string& host, uint16_t port);
    bool Is_Open() const { return fd_ >= 0; }
    bool Send(std::string_view bytes);

    enum class Read_Result { Answer, Timeout, Closed, Error };
    // One answer: the bytes from its LF up to and including the first CR after it (bytes
    // before the LF are dropped with it). What arrives behind the CR is kept for the next read.
    Read_Result Read_Answer(std::string& answer, std::chrono::milliseconds timeout);
    // Waits until the receiver closes the connection; false when it is still open at the end.
    // Bytes that arrive meanwhile are kept as unread.
    bool Wait_Closed(std::chrono::milliseconds timeout);
    // Bytes received but not yet returned as an answer.
    const std::string& Unread() const { return pending_; }
    void Close();

  private:
    // Reads what is there within the time left; Answer when bytes came.
    Read_Result Receive(std::chrono::steady_clock::time_point until);

    int fd_ = -1;
    std::string pending_;
};
