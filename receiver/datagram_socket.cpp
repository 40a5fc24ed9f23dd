/*
 * One contiguous buffer holds Batch slots of Buffer_Size bytes. Receive points each mmsghdr at its
 * slot and sender address, and one recvmmsg call fills them. Bytes, Cut and Peer read slot i from
 * those headers until the next Receive rebuilds them. A Datagram_Peer keeps address and port in
 * network byte order: Send uses them as they are, and Peer_Address_Text and Peer_Port turn them
 * into text and host order.
 */
#include "receiver/datagram_socket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <unistd.h>

#include "receiver/core/frame_stream.h"

namespace {
// A datagram longer than one frame stream's capacity comes back flagged MSG_TRUNC.
constexpr size_t Buffer_Size = DC9_Frame_Stream::Capacity;
// The socket's receive buffer: room for the datagrams of many panels that send at once while the
// receiver thread is busy with a flush (the kernel caps it at net.core.rmem_max).
constexpr int Receive_Buffer_Bytes = 4 << 20;
} // namespace

Datagram_Socket::Datagram_Socket() : buffers_(Batch * Buffer_Size) {}

Datagram_Socket::~Datagram_Socket() {
    Close();
}

int Datagram_Socket::Open(uint16_t port) {
    Close();
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return errno;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &Receive_Buffer_Bytes, sizeof Receive_Buffer_Bytes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    address.sin_port = htons(port);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        // Saved before close, which may change errno.
        const int error = errno;
        ::close(fd);
        return error;
    }
    fd_ = fd;
    return 0;
}

void Datagram_Socket::Close() {
    if (fd_ < 0) return;
    ::close(fd_);
    fd_ = -1;
}

size_t Datagram_Socket::Receive() {
    for (size_t i = 0; i < Batch; ++i) {
        vectors_[i] = {buffers_.data() + i * Buffer_Size, Buffer_Size};
        msghdr& header = headers_[i].msg_hdr;
        // recvmmsg writes msg_namelen, msg_flags and msg_len, so each header is rebuilt before
        // each call.
        header = {};
        header.msg_name = &senders_[i];
        header.msg_namelen = sizeof(sockaddr_in);
        header.msg_iov = &vectors_[i];
        header.msg_iovlen = 1;
        headers_[i].msg_len = 0;
    }
    int got;
    do {
        got = ::recvmmsg(fd_, headers_.data(), unsigned(Batch), MSG_DONTWAIT, nullptr);
    } while (got < 0 && errno == EINTR);
    // Nothing waiting (EAGAIN) and any other error both give 0.
    return got < 0 ? 0 : size_t(got);
}

std::span<uint8_t> Datagram_Socket::Bytes(size_t i) {
    // msg_len is what was received, at most Buffer_Size for a cut datagram.
    return {buffers_.data() + i * Buffer_Size, headers_[i].msg_len};
}

bool Datagram_Socket::Cut(size_t i) const {
    return (headers_[i].msg_hdr.msg_flags & MSG_TRUNC) != 0;
}

Datagram_Peer Datagram_Socket::Peer(size_t i) const {
    const sockaddr_in& sender = senders_[i];
    return {sender.sin_addr.s_addr, sender.sin_port};
}

bool Datagram_Socket::Send(const Datagram_Peer& peer, const char* bytes, size_t size) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = peer.Address;
    to.sin_port = peer.Port;
    ssize_t sent;
    do {
        sent = ::sendto(fd_, bytes, size, MSG_DONTWAIT | MSG_NOSIGNAL,
                        reinterpret_cast<const sockaddr*>(&to), sizeof to);
    } while (sent < 0 && errno == EINTR);
    // A partial send counts as failure.
    return sent == ssize_t(size);
}

std::string Peer_Address_Text(const Datagram_Peer& peer) {
    in_addr address{};
    address.s_addr = peer.Address;
    char text[INET_ADDRSTRLEN] = {};
    // On failure text stays zero-filled, so the result is empty.
    inet_ntop(AF_INET, &address, text, sizeof text);
    return text;
}

int32_t Peer_Port(const Datagram_Peer& peer) {
    return ntohs(peer.Port);
}
