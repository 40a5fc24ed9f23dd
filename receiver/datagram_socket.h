#pragma once
// The receiver port's UDP socket: bound to the same address and port as the TCP listener, read
// without blocking, many datagrams per system call. Each datagram is read into a buffer of the
// largest frame's size; a longer one is marked cut, never read further. One thread.
#include <array>
#include <netinet/in.h>
#include <sys/socket.h>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "receiver/core/answer_batch.h"

class Datagram_Socket {
  public:
    // Datagrams read per system call.
    static constexpr size_t Batch = 32;

    Datagram_Socket();
    ~Datagram_Socket();
    Datagram_Socket(const Datagram_Socket&) = delete;
    Datagram_Socket& operator=(const Datagram_Socket&) = delete;

    // Binds a non-blocking socket to the port on every IPv4 address: 0, or the errno of the
    // step that failed.
    int Open(uint16_t port);
    void Close();
    bool Is_Open() const { return fd_ >= 0; }
    int Fd() const { return fd_; }

    // Reads the datagrams waiting, at most Batch; 0 when none is (or on an error, with errno).
    size_t Receive();
    // Of the last Receive: datagram i's bytes (writable, valid until the next Receive), whether
    // it was longer than the buffer, and its sender.
    std::span<uint8_t> Bytes(size_t i);
    bool Cut(size_t i) const;
    Datagram_Peer Peer(size_t i) const;

    // Sends one datagram to peer without blocking: whether all of it went.
    bool Send(const Datagram_Peer& peer, const char* bytes, size_t size);

  private:
    int fd_ = -1;
    std::vector<uint8_t> buffers_;
    std::array<mmsghdr, Batch> headers_{};
    std::array<iovec, Batch> vectors_{};
    std::array<sockaddr_in, Batch> senders_{};
};

// The peer's dotted IPv4 address and its port, as the intake and the log take them.
std::string Peer_Address_Text(const Datagram_Peer& peer);
int32_t Peer_Port(const Datagram_Peer& peer);
